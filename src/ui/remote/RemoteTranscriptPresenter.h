#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"

#include "remote/MacRemoteModel.h"
#include "ui/common/RunStatusText.h"
#include "ui/common/StarterChip.h"
#include "ui/common/TranscriptPresenterBase.h"
#include <QDateTime>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::platform {
class MessageSpeechController;
}
namespace kestrove::ui::transcript {
class TranscriptListModel;
}

namespace kestrove::ui::remote {

class RemoteTaskEntriesSource;

// The transcript of the host task selected in the remote model, for the transcript's own
// list and rows: the rows, the working line "on the host", the actions under prompts and
// answers (carried out on the host), read-aloud through the one speech controller, the
// navigation target, and the empty task's starters. The shared views read it as the local
// conversation's presenter, through their common base. Main thread only.
class RemoteTranscriptPresenter : public kestrove::ui::transcript::TranscriptPresenterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    Q_PROPERTY(QString speakingEntryID READ speakingEntryID NOTIFY speakingChanged FINAL)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY emptyChanged FINAL)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY emptyChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::transcript::StarterChip> starters READ starters CONSTANT FINAL)
    Q_PROPERTY(bool startersEnabled READ connected NOTIFY revisionChanged FINAL)

public:
    static constexpr int kCopiedResetMs = 1500;

    explicit RemoteTranscriptPresenter(QObject *parent = nullptr);
    ~RemoteTranscriptPresenter() override;

    // The read-aloud controller new presenters use (the process's one unless a test sets
    // another; null restores it).
    static void setSpeechController(platform::MessageSpeechController *speech);

    kestrove::remote::MacRemoteModel *remote() const;
    void setRemote(kestrove::remote::MacRemoteModel *remote);
    transcript::TranscriptListModel *items() const { return m_items; }
    transcript::TranscriptListModel *itemList() const override { return m_items; }
    RemoteTaskEntriesSource *source() const { return m_source; }

    QString section() const override { return QStringLiteral("build"); }
    bool working() const override;
    RunStatusText::WorkingLine workingLine() const override;
    QString speakingEntryID() const;
    int revision() const override { return m_revision; }
    QString navigationEntryID() const override;
    // The shared list carries out a request already set when it appears, and leaves the
    // release to the remote model's own timer.
    bool navigatesOnAppearance() const override { return true; }
    bool releasesNavigation() const override { return true; }
    bool tracksCopies() const override { return true; }
    QStringList copiedEntryIDs() const override { return m_copied; }
    // Host attachments are host paths: nothing here opens or reads them.
    bool opensAttachments() const override { return false; }
    QString editSheetTitle() const override;
    QString editSheetDetail() const override;
    bool showsEmpty() const;
    QString emptyDetail() const;
    static QList<transcript::StarterChip> starters();
    bool connected() const;

    // The working line's clock, as the shared status view asks for it.
    void watchSeconds(bool on) override;
    void tickSeconds();

    QString navigationID() const override;
    void finishNavigation(const QString &requestID) override;

    // Message actions.
    QVariantList actionItems(const QString &entryID, bool copied, int revision = 0) const override;
    QVariantList providerMenu() const override;
    bool copyText(const QString &text) override;
    // Copies the entry's text; the entry shows "Copied" until 1.5 s after this copy.
    bool copyEntry(const QString &entryID) override;
    void toggleSpeech(const QString &entryID) override;
    void retry(const QString &entryID) override;
    // An empty provider retries by the same route.
    void retryWith(const QString &entryID, const QString &provider) override;
    void branch(const QString &entryID) override;
    bool canCreateBranch(const QString &prompt) const override;
    void createBranch(const QString &entryID, const QString &prompt) override;
    std::optional<QString> retryPrompt(const QString &entryID) const;
    QList<model::AgentProvider> availableProviders() const;

    // Host attachments: no location, no picture, nothing opened.
    QString attachmentLocation(const QString &) const override { return {}; }
    void openAttachment(const QString &) override { }
    QUrl attachmentImageURL(const QString &) const override { return {}; }

    // Empty task.
    Q_INVOKABLE void sendStarter(const QString &title);

Q_SIGNALS:
    void remoteChanged();
    void speakingChanged();
    void emptyChanged();

private:
    void bumpRevision();
    void snapshotChanged();
    void noteEmpty();
    const model::ChatEntry *entry(const QString &entryID) const;

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    platform::MessageSpeechController *m_speech = nullptr;
    RemoteTaskEntriesSource *m_source = nullptr;
    transcript::TranscriptListModel *m_items = nullptr;
    int m_revision = 0;
    bool m_working = false;
    bool m_connected = false;
    bool m_showsEmpty = true;
    QString m_emptyDetail;
    QList<model::AgentProvider> m_providers;
    QStringList m_copied;
    QDateTime m_now;
    QTimer m_secondTimer;
    int m_secondWatchers = 0;
};

} // namespace kestrove::ui::remote
