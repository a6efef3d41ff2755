/*
 * Mirrors the remote's draft attachments as list rows that the composer's chip can draw. The
 * remote owns the list; this model keeps a copy and compares it with the remote's on every
 * draftAttachmentsChanged. refresh() is where rows change, and it wraps each change in the
 * matching begin and end calls so that views keep their delegates.
 */
#include "ui/remote/RemoteAttachmentListModel.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteDraftAttachment;
using Kind = MacRemoteDraftAttachment::Status::Kind;

RemoteAttachmentListModel::RemoteAttachmentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RemoteAttachmentListModel::setRemote(kestrove::remote::MacRemoteModel *remote)
{
    if (m_remote == remote)
        return;
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    if (m_remote)
        connect(m_remote, &kestrove::remote::MacRemoteModel::draftAttachmentsChanged, this,
            &RemoteAttachmentListModel::refresh);
    refresh();
}

int RemoteAttachmentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant RemoteAttachmentListModel::data(const QModelIndex &index, int role) const
{
    // Rejects an invalid index or one with a parent before its row is used to read m_items.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MacRemoteDraftAttachment &item = m_items.at(index.row());
    switch (role) {
    case IDRole:
        return item.id;
    case DisplayNameRole:
        return QFileInfo(item.url.path()).fileName();
    case PathRole:
        return item.url.isLocalFile() ? item.url.toLocalFile() : item.url.toString();
    case KindRole:
        return QStringLiteral("file");
    case SymbolRole:
        switch (item.status.kind) {
        case Kind::ready:
            return QStringLiteral("checkmark.circle.fill");
        case Kind::failed:
            return QStringLiteral("exclamationmark.triangle.fill");
        case Kind::uploading:
            return QString();
        }
        return {};
    case ThumbnailRole:
        // A host upload shows its state, never a preview.
        return QString();
    case StatusRole:
        switch (item.status.kind) {
        case Kind::ready:
            return QStringLiteral("ready");
        case Kind::failed:
            return QStringLiteral("failed");
        case Kind::uploading:
            return QStringLiteral("uploading");
        }
        return {};
    case HelpRole:
        return item.status.kind == Kind::uploading ? kUploadingHelp : item.status.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> RemoteAttachmentListModel::roleNames() const
{
    return composer::AttachmentListModel::chipRoleNames();
}

bool RemoteAttachmentListModel::allReady() const
{
    // A failed upload blocks as much as a running one, until it is removed or turns ready.
    return std::all_of(m_items.cbegin(), m_items.cend(),
        [](const MacRemoteDraftAttachment &a) { return a.status.kind == Kind::ready; });
}

// Relies on ids being unique within the list: the first pass keeps any row whose id is still
// wanted, and nothing trims rows beyond the last place. Going from A, B, C to C, A, D removes B,
// moves C to the front, leaves A alone and inserts D.
void RemoteAttachmentListModel::refresh()
{
    const QList<MacRemoteDraftAttachment> wanted
        = m_remote ? m_remote->draftAttachments() : QList<MacRemoteDraftAttachment>();
    const qsizetype before = m_items.size();
    // Rows whose attachment left go first; then each place is matched in order.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        const QString id = m_items.at(row).id;
        const bool kept = std::any_of(wanted.cbegin(), wanted.cend(),
            [&](const MacRemoteDraftAttachment &w) { return w.id == id; });
        if (!kept) {
            // Walking from the end keeps the row numbers still to be visited valid after a
            // removal.
            beginRemoveRows({}, row, row);
            m_items.removeAt(row);
            endRemoveRows();
        }
    }
    for (int place = 0; place < wanted.size(); ++place) {
        const MacRemoteDraftAttachment &target = wanted.at(place);
        int found = -1;
        // Rows before `place` already match the wanted order, so the search starts here and a
        // match is never above it.
        for (int row = place; row < m_items.size(); ++row) {
            if (m_items.at(row).id == target.id) {
                found = row;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, place, place);
            m_items.insert(place, target);
            endInsertRows();
            continue;
        }
        if (found != place) {
            // The move always goes upwards, so the destination passed to beginMoveRows() equals
            // the final row; a downward move would need one more.
            beginMoveRows({}, found, found, {}, place);
            m_items.move(found, place);
            endMoveRows();
        }
        // Compared after the move, because an attachment can change place and upload state in one
        // refresh. The id, kind and thumbnail roles are left out of the signal, since they read
        // the same before and after.
        if (!(m_items.at(place) == target)) {
            m_items[place] = target;
            Q_EMIT dataChanged(index(place), index(place),
                { DisplayNameRole, PathRole, SymbolRole, StatusRole, HelpRole });
        }
    }
    // Comes after the row signals, so a listener that reads count() gets the settled number.
    if (m_items.size() != before)
        Q_EMIT countChanged();
}

} // namespace kestrove::ui::remote
