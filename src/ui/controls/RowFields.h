#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// The kit's lists of rows (menu entries, segments) come from every area as that area's own
// value type, which the kit cannot name. These read such a list row by row and field by
// field, by the field's name, so the views that show it stay typed: a list of any
// registered value type, or of plain objects. A row or field that is not there reads as
// empty (or `otherwise`).
class RowFields : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static int count(const QVariant &rows);
    Q_INVOKABLE static QString text(const QVariant &rows, int row, const QString &field);
    Q_INVOKABLE static bool flag(
        const QVariant &rows, int row, const QString &field, bool otherwise);
    // The first row whose `field` reads `value`, or -1.
    Q_INVOKABLE static int indexOf(
        const QVariant &rows, const QString &field, const QString &value);
};

} // namespace kestrove::ui::controls
