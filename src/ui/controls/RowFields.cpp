/*
 * Reads lists whose row type is known only at run time, through QVariant and Qt's type
 * information. Each public call first goes through walkableRows(), which unwraps a JavaScript
 * value and checks that the result can be iterated; rowField() then picks one field out of a row.
 * Nothing is kept between calls, so each call unwraps the list anew.
 */
#include "RowFields.h"

#include <QJSValue>
#include <QMetaProperty>
#include <QSequentialIterable>
#include <QVariantMap>

namespace kestrove::ui::controls {

namespace {

QVariant plainValue(const QVariant &value)
{
    // A JavaScript array or object can arrive wrapped in a QJSValue; toVariant() turns it into a
    // variant list or map.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// The list as a variant that can be walked (it must outlive the walk), or an invalid one.
QVariant walkableRows(const QVariant &rows)
{
    QVariant list = plainValue(rows);
    return list.canConvert<QSequentialIterable>() ? list : QVariant();
}

// A row's field, by name: a value type's property, or a plain object's member.
QVariant rowField(const QVariant &row, const QString &name)
{
    const QVariant entry = plainValue(row);
    if (!(entry.metaType().flags() & QMetaType::IsGadget))
        return entry.toMap().value(name);
    const QMetaObject *type = entry.metaType().metaObject();
    const int index = type ? type->indexOfProperty(name.toUtf8().constData()) : -1;
    if (index < 0)
        return {};
    return type->property(index).readOnGadget(entry.constData());
}

QVariant fieldAt(const QVariant &rows, int row, const QString &name)
{
    const QVariant list = walkableRows(rows);
    if (!list.isValid())
        return {};
    const auto entries = list.value<QSequentialIterable>();
    if (row < 0 || row >= entries.size())
        return {};
    return rowField(entries.at(row), name);
}

} // namespace

int RowFields::count(const QVariant &rows)
{
    const QVariant list = walkableRows(rows);
    return list.isValid() ? int(list.value<QSequentialIterable>().size()) : 0;
}

QString RowFields::text(const QVariant &rows, int row, const QString &name)
{
    return fieldAt(rows, row, name).toString();
}

bool RowFields::flag(const QVariant &rows, int row, const QString &name, bool otherwise)
{
    const QVariant value = fieldAt(rows, row, name);
    // An invalid value means nothing was found and gives `otherwise`; a field that holds false
    // stays false.
    return value.isValid() ? value.toBool() : otherwise;
}

int RowFields::indexOf(const QVariant &rows, const QString &name, const QString &value)
{
    const QVariant list = walkableRows(rows);
    if (!list.isValid())
        return -1;
    int row = 0;
    for (const QVariant &entry : list.value<QSequentialIterable>()) {
        // Compared as text: a field holding 3 matches "3", and a missing field matches "".
        if (rowField(entry, name).toString() == value)
            return row;
        ++row;
    }
    return -1;
}

} // namespace kestrove::ui::controls
