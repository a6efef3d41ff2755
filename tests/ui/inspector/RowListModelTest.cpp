/*
 * Checks that giving the model a second list of rows reaches its views as changes to single rows,
 * not as a reset. Each test fills a model from a string, one row per character, attaches signal
 * spies, sets the next list, then compares the signals and the final contents.
 */
#include "ui/inspector/RowListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrove::ui::inspector {
namespace {

// All rows share one value, so two lists differ only in which keys they hold and in what order; an
// empty string gives no rows.
QList<QVariantMap> rows(const QString &keys, const QString &value = QStringLiteral("v"))
{
    QList<QVariantMap> list;
    for (const QChar key : keys)
        list.append(
            { { QStringLiteral("key"), QString(key) }, { QStringLiteral("value"), value } });
    return list;
}

QString keys(const RowListModel &model)
{
    QString text;
    for (int i = 0; i < model.rowCount(); ++i)
        text += model.get(i).value(QStringLiteral("key")).toString();
    return text;
}

TEST(RowListModelTest, ChangesRowByRowAndNeverResets)
{
    // From "abcd" to "dace", one call has to drop b, add e and reorder the rest.
    const struct
    {
        const char *from;
        const char *to;
    } cases[] = {
        { "", "abc" },
        { "abc", "" },
        { "abcd", "dace" },
        { "abc", "cba" },
        { "abc", "abcd" },
        { "abcd", "bd" },
        { "abc", "xaybzc" },
    };
    for (const auto &c : cases) {
        RowListModel model(
            { QStringLiteral("key"), QStringLiteral("value") }, QStringLiteral("key"));
        model.setRows(rows(QString::fromLatin1(c.from)));
        // Attached after the first fill, so only the second setRows is counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rows(QString::fromLatin1(c.to)));
        EXPECT_EQ(keys(model), QString::fromLatin1(c.to)) << c.from << " -> " << c.to;
        EXPECT_EQ(resets.size(), 0);
        // A row that stays or moves keeps its value "v", so no data change is due.
        EXPECT_EQ(changed.size(), 0);
    }
}

TEST(RowListModelTest, AChangedRowIsOneDataChange)
{
    RowListModel model({ QStringLiteral("key"), QStringLiteral("value") }, QStringLiteral("key"));
    model.setRows(rows(QStringLiteral("abc")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    auto next = rows(QStringLiteral("abc"));
    next[1][QStringLiteral("value")] = QStringLiteral("w");
    model.setRows(next);
    // Must stop the test on failure, as the next line indexes the first signal.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(inserted.size(), 0);
    // "value" is the second role name, read here at Qt::UserRole + 1.
    EXPECT_EQ(model.data(model.index(1), Qt::UserRole + 1).toString(), QStringLiteral("w"));
}

} // namespace
} // namespace kestrove::ui::inspector
