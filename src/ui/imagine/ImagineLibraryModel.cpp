#include "ui/imagine/ImagineLibraryModel.h"

#include "engine/AppModel.h"
#include "model/RelativeTimeText.h"
#include "model/Uuid.h"
#include "platform/Clock.h"

#include <QQmlEngine>
#include <QSet>
#include <QUrl>

namespace kestrove::ui::imagine {

namespace {

ImagineLibraryModel *g_instance = nullptr;

using Items = QList<model::ImagineItem>;

} // namespace

ImagineLibraryModel::ImagineLibraryModel(engine::AppModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_items(model.imagineItems())
{
    connect(&m_model, &engine::AppModel::imagineItemsChanged, this, &ImagineLibraryModel::follow);
    // One clock for every card: the times move on together, in one change.
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ImagineLibraryModel::tick);
    m_tick.start();
}

ImagineLibraryModel::~ImagineLibraryModel()
{
    if (g_instance == this)
        g_instance = nullptr;
}

void ImagineLibraryModel::setInstance(ImagineLibraryModel *library)
{
    g_instance = library;
}

ImagineLibraryModel *ImagineLibraryModel::instance()
{
    return g_instance;
}

ImagineLibraryModel *ImagineLibraryModel::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT(g_instance);
    QQmlEngine::setObjectOwnership(g_instance, QQmlEngine::CppOwnership);
    return g_instance;
}

std::optional<model::ImagineItem> ImagineLibraryModel::item(const QString &itemID) const
{
    const auto id = model::parseUuid(itemID);
    if (!id)
        return std::nullopt;
    for (const auto &candidate : m_items) {
        if (candidate.id == *id)
            return candidate;
    }
    return std::nullopt;
}

QString ImagineLibraryModel::kindLabel(model::ImagineKind kind)
{
    return kind == model::ImagineKind::video ? QStringLiteral("Video") : QStringLiteral("Image");
}

QString ImagineLibraryModel::kindSymbol(model::ImagineKind kind)
{
    return kind == model::ImagineKind::video ? QStringLiteral("video") : QStringLiteral("photo");
}

int ImagineLibraryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ImagineLibraryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const model::ImagineItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return model::uuidText(item.id);
    case KindRole:
        return model::rawValue(item.kind);
    case KindLabelRole:
        return kindLabel(item.kind);
    case KindSymbolRole:
        return kindSymbol(item.kind);
    case Qt::DisplayRole:
    case PromptRole:
        return item.prompt;
    case FileUrlRole:
        return QUrl::fromLocalFile(item.localPath);
    case PreviewSourceRole:
        // Videos are never decoded: their cards always show the placeholder.
        return item.kind == model::ImagineKind::image ? QUrl::fromLocalFile(item.localPath)
                                                      : QUrl();
    case RelativeTimeRole:
        return model::relativeTimeText(
            item.createdAt, platform::Clock::shared()->now(), model::RelativeTimeStyle::list);
    default:
        return {};
    }
}

QHash<int, QByteArray> ImagineLibraryModel::roleNames() const
{
    return {
        { IdRole, "itemID" },
        { KindRole, "kind" },
        { KindLabelRole, "kindLabel" },
        { KindSymbolRole, "kindSymbol" },
        { PromptRole, "prompt" },
        { FileUrlRole, "fileUrl" },
        { PreviewSourceRole, "previewSource" },
        { RelativeTimeRole, "relativeTime" },
    };
}

void ImagineLibraryModel::tick()
{
    if (m_items.isEmpty())
        return;
    Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { RelativeTimeRole });
}

// The model publishes its whole list on every change. The rows shown follow it by id:
// the unchanged ends are skipped with plain comparisons (a new item comes in at the front,
// a deletion leaves a hole), and only what differs in between is inserted or removed.
void ImagineLibraryModel::follow()
{
    const Items &next = m_model.imagineItems();
    if (next.constData() == m_items.constData() && next.size() == m_items.size())
        return;
    const qsizetype before = m_items.size();
    const auto finish = [&] {
        m_items = next;
        if (m_items.size() != before)
            Q_EMIT countChanged();
    };

    const qsizetype oldSize = m_items.size();
    const qsizetype newSize = next.size();
    const qsizetype shorter = std::min(oldSize, newSize);
    qsizetype head = 0;
    while (head < shorter && m_items.at(head).id == next.at(head).id)
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head
        && m_items.at(oldSize - 1 - tail).id == next.at(newSize - 1 - tail).id)
        ++tail;
    const qsizetype oldEnd = oldSize - tail;
    const qsizetype newEnd = newSize - tail;

    if (head == oldEnd && head == newEnd) {
        // The same items in the same order; an item that was rewritten shows its new values.
        const Items previous = m_items;
        finish();
        for (qsizetype row = 0; row < newSize; ++row) {
            if (!(previous.at(row) == next.at(row)))
                Q_EMIT dataChanged(index(int(row)), index(int(row)));
        }
        return;
    }
    if (head == oldEnd) {
        beginInsertRows({}, int(head), int(newEnd - 1));
        m_items = next;
        endInsertRows();
        Q_EMIT countChanged();
        return;
    }
    if (head == newEnd) {
        beginRemoveRows({}, int(head), int(oldEnd - 1));
        m_items = next;
        endRemoveRows();
        Q_EMIT countChanged();
        return;
    }

    // Items left and came in at once in the middle. Survivors keep their rows.
    QSet<QUuid> incoming;
    for (qsizetype row = head; row < newEnd; ++row)
        incoming.insert(next.at(row).id);
    QSet<QUuid> staying;
    for (qsizetype row = head; row < oldEnd; ++row) {
        if (incoming.contains(m_items.at(row).id))
            staying.insert(m_items.at(row).id);
    }
    // A list that shares nothing with the one shown replaces it.
    if (head == 0 && tail == 0 && staying.isEmpty()) {
        beginResetModel();
        finish();
        endResetModel();
        return;
    }
    // Leaving rows go in runs, from the back so the rows before keep their numbers.
    for (qsizetype row = oldEnd - 1; row >= head;) {
        if (staying.contains(m_items.at(row).id)) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first - 1 >= head && !staying.contains(m_items.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_items.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // The survivors must stand in the new order; a reordered list is shown anew.
    qsizetype survivor = head;
    for (qsizetype row = head; row < newEnd; ++row) {
        if (!staying.contains(next.at(row).id))
            continue;
        if (m_items.at(survivor).id != next.at(row).id) {
            beginResetModel();
            finish();
            endResetModel();
            return;
        }
        ++survivor;
    }
    // Arriving rows come in runs at their places.
    for (qsizetype row = head; row < newEnd;) {
        if (staying.contains(next.at(row).id)) {
            ++row;
            continue;
        }
        qsizetype last = row;
        while (last + 1 < newEnd && !staying.contains(next.at(last + 1).id))
            ++last;
        beginInsertRows({}, int(row), int(last));
        m_items.insert(row, last - row + 1, model::ImagineItem {});
        for (qsizetype at = row; at <= last; ++at)
            m_items[at] = next.at(at);
        endInsertRows();
        row = last + 1;
    }
    finish();
}

} // namespace kestrove::ui::imagine
