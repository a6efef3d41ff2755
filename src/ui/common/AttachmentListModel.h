#pragma once

#include "model/ChatAttachment.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::ui::composer {

// The composer's pending attachments, in the order added, one row per attachment keyed
// by its id. Rows are inserted and removed one at a time; only loading another
// conversation's draft replaces the whole list.
class AttachmentListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        IDRole = Qt::UserRole + 1,
        DisplayNameRole,
        PathRole,
        KindRole,
        SymbolRole,
        ThumbnailRole,
        // The shared chip's upload state ("" here: a local file needs no upload) and tip.
        StatusRole,
        HelpRole,
    };

    explicit AttachmentListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The roles the attachment chip reads, for every list that feeds it.
    static QHash<int, QByteArray> chipRoleNames();

    int count() const { return int(m_items.size()); }
    const QList<model::ChatAttachment> &items() const { return m_items; }
    bool containsPath(const QString &path) const;

    // Replaces the list (a conversation's draft); nothing happens when it is the same.
    void setItems(const QList<model::ChatAttachment> &items);
    void append(const model::ChatAttachment &attachment);
    // Removes every row with the id.
    void remove(const QUuid &id);
    // The folder relative image paths are read from; thumbnails follow it.
    void setWorkspacePath(const std::optional<QString> &path);

Q_SIGNALS:
    void countChanged();

private:
    QString thumbnailSource(const model::ChatAttachment &attachment) const;

    QList<model::ChatAttachment> m_items;
    std::optional<QString> m_workspacePath;
};

} // namespace kestrove::ui::composer
