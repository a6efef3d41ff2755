#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// A suggested first prompt of an empty conversation: its text and its icon.
struct StarterChip
{
    Q_GADGET
    QML_VALUE_TYPE(starterChip)
    Q_PROPERTY(QString text MEMBER text FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
public:
    QString text;
    QString icon;

    bool operator==(const StarterChip &) const = default;
};

} // namespace kestrove::ui::transcript
