#pragma once

#include "ui/common/PromptQueueModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// The selected host task's queue as its last snapshot holds it: every prompt, keyed by the
// host's prompt id, under a collapsible count. A snapshot that leaves this queue as it was
// touches no row. Its actions are commands to the host; nothing changes here until the
// host's next snapshot.
class RemotePromptQueueModel : public composer::PromptQueueModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the remote composer")
public:
    explicit RemotePromptQueueModel(QObject *parent = nullptr);

    void setRemote(kestrove::remote::MacRemoteModel *remote);

    // "1 queued task", "3 queued tasks".
    QString header() const override;
    void runNext() override;
    void clear() override;
    void moveToFront(const QString &) override { }
    void remove(const QString &promptID) override;
    void refresh() override;

private:
    static Look hostLook();

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
};

} // namespace kestrove::ui::remote
