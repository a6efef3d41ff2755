#pragma once

#include "model/RecordKeys.h"

#include "model/JsonCoding.h"

namespace kestrove::model {

// The keys ProviderEffortOption is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROVIDER_EFFORT_OPTION_KEYS(X) \
    X(id) X(label) X(detail)
// clang-format on
KESTROVE_RECORD_KEYS(ProviderEffortOption, KESTROVE_PROVIDER_EFFORT_OPTION_KEYS)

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

// The keys ProviderModelOption is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROVIDER_MODEL_OPTION_KEYS(X) \
    X(id) X(label) X(detail) X(isDefault) X(efforts)
// clang-format on
KESTROVE_RECORD_KEYS(ProviderModelOption, KESTROVE_PROVIDER_MODEL_OPTION_KEYS)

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
