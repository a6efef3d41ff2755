#pragma once

#include "model/JsonCoding.h"

namespace kestrove::model {

// One reasoning effort a model accepts.
struct ProviderEffortOption
{
    QString id;
    QString label;
    QString detail;

    // Built from a bare effort id: "xhigh" reads "Extra high", any other id gets each
    // word capitalised; an empty detail gets a generated sentence.
    static ProviderEffortOption named(const QString &id, const QString &detail);

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ProviderEffortOption> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ProviderEffortOption &) const = default;
};

// A model the user can choose, with the efforts it supports in the runtime's order.
struct ProviderModelOption
{
    QString id;
    QString label;
    QString detail;
    bool isDefault = false;
    QList<ProviderEffortOption> efforts;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ProviderModelOption> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ProviderModelOption &) const = default;
};

} // namespace kestrove::model
