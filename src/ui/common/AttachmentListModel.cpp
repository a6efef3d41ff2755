/*
 * Keeps a flat list of chat attachments and serves them to a view by role; symbols and thumbnail
 * addresses are worked out at each read, not stored. Changes to the list run between the model's
 * begin and end calls and are followed by countChanged. The workspace path is held apart from the
 * items and serves only to locate images with relative paths.
 */
#include "ui/common/AttachmentListModel.h"

#include <QUrl>

namespace kestrove::ui::composer {

AttachmentListModel::AttachmentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int AttachmentListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant AttachmentListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const model::ChatAttachment &item = m_items.at(index.row());
    switch (role) {
    case IDRole:
        return item.id.toString(QUuid::WithoutBraces).toUpper();
    case DisplayNameRole:
        return item.displayName;
    case PathRole:
        return item.path;
    case KindRole:
        return model::rawValue(item.kind);
    case SymbolRole:
        switch (item.kind) {
        case model::ChatAttachmentKind::directory:
            return QStringLiteral("folder.fill");
        case model::ChatAttachmentKind::image:
            return QStringLiteral("photo.fill");
        case model::ChatAttachmentKind::file:
            return QStringLiteral("doc.fill");
        }
        // Reached only by a kind outside the cases above; without it, control would run on into
        // ThumbnailRole.
        return {};
    case ThumbnailRole:
        return thumbnailSource(item);
    case StatusRole:
        return QString();
    case HelpRole:
        return item.path;
    default:
        return {};
    }
}

QHash<int, QByteArray> AttachmentListModel::roleNames() const
{
    return chipRoleNames();
}

QHash<int, QByteArray> AttachmentListModel::chipRoleNames()
{
    return {
        { IDRole, "attachmentID" },
        { DisplayNameRole, "displayName" },
        { PathRole, "path" },
        { KindRole, "kind" },
        { SymbolRole, "symbol" },
        { ThumbnailRole, "thumbnail" },
        { StatusRole, "status" },
        { HelpRole, "help" },
    };
}

// Compares the text exactly, so "a.txt" and "./a.txt" count as different paths.
bool AttachmentListModel::containsPath(const QString &path) const
{
    for (const auto &item : m_items) {
        if (item.path == path)
            return true;
    }
    return false;
}

void AttachmentListModel::setItems(const QList<model::ChatAttachment> &items)
{
    // A reset makes views rebuild their rows, so an equal list is left alone.
    if (items == m_items)
        return;
    beginResetModel();
    m_items = items;
    endResetModel();
    Q_EMIT countChanged();
}

void AttachmentListModel::append(const model::ChatAttachment &attachment)
{
    // The new row's number is the old size: with three items, row 3 is inserted. Duplicates are
    // not checked here; containsPath() can tell beforehand.
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.append(attachment);
    endInsertRows();
    Q_EMIT countChanged();
}

void AttachmentListModel::remove(const QUuid &id)
{
    bool removed = false;
    // Walks from the end so that a removal does not shift the rows still to be visited: with
    // matches in rows 1 and 3, removing 3 leaves 1 in place. Every match goes, yet countChanged is
    // emitted once.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (m_items.at(row).id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT countChanged();
}

void AttachmentListModel::setWorkspacePath(const std::optional<QString> &path)
{
    if (path == m_workspacePath)
        return;
    // Stored before the signal, as views may read the thumbnails again while it is delivered.
    m_workspacePath = path;
    // An empty list has no last row; its index would be -1.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { ThumbnailRole });
}

QString AttachmentListModel::thumbnailSource(const model::ChatAttachment &attachment) const
{
    if (attachment.kind != model::ChatAttachmentKind::image)
        return {};
    const QString location = attachment.path.startsWith(QLatin1Char('/')) || !m_workspacePath
        ? attachment.path
        : *m_workspacePath + QLatin1Char('/') + attachment.path;
    return QUrl::fromLocalFile(location).toString();
}

} // namespace kestrove::ui::composer
