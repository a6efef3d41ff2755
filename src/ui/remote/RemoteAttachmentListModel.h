#pragma once

#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/AttachmentListModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// The files attached to the next host prompt (`MacRemoteModel::draftAttachments()`), one row
// per attachment keyed by its id, with the roles of the composer's attachment chip: the
// symbol and tip follow the upload ("Uploading to the host Mac", the host path, the
// failure). A change of the list inserts, removes or updates rows; it never resets.
class RemoteAttachmentListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the remote composer")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    static inline const QString kUploadingHelp
        = platform::DesktopWords::say(QStringLiteral("Uploading to the host Mac"));

    // The roles of the composer's attachment list, which the chip reads.
    using enum composer::AttachmentListModel::Role;

    explicit RemoteAttachmentListModel(QObject *parent = nullptr);

    void setRemote(kestrove::remote::MacRemoteModel *remote);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    // True while every attachment is ready (an empty list is).
    bool allReady() const;

    // Reads the model's list again and applies the difference row by row.
    void refresh();

Q_SIGNALS:
    void countChanged();

private:
    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QList<kestrove::remote::MacRemoteDraftAttachment> m_items;
};

} // namespace kestrove::ui::remote
