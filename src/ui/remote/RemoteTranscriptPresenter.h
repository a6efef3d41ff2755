#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"

#include "remote/MacRemoteModel.h"
#include "ui/transcript/RunStatusText.h"
#include "ui/transcript/StarterChip.h"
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
// navigation target, and the empty task's starters. It offers the same members the local
// conversation's presenter offers the shared views. Main thread only.
class RemoteTranscriptPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    Q_MOC_INCLUDE("ui/transcript/TranscriptListModel.h")
    Q_PROPERTY(
        kestrove::ui::transcript::TranscriptListModel *items READ items NOTIFY remoteChanged FINAL)
    Q_PROPERTY(QString section READ section CONSTANT FINAL)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged FINAL)
    Q_PROPERTY(kestrove::ui::RunStatusText::WorkingLine workingLine READ workingLine NOTIFY
            workingLineChanged FINAL)
    Q_PROPERTY(QString speakingEntryID READ speakingEntryID NOTIFY speakingChanged FINAL)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged FINAL)
    Q_PROPERTY(QString navigationEntryID READ navigationEntryID NOTIFY navigationChanged FINAL)
    // The shared list carries out a request already set when it appears, and leaves the
    // release to the remote model's own timer.
    Q_PROPERTY(bool navigatesOnAppearance READ trueValue CONSTANT FINAL)
    Q_PROPERTY(bool releasesNavigation READ trueValue CONSTANT FINAL)
    Q_PROPERTY(QStringList copiedEntryIDs READ copiedEntryIDs NOTIFY copiedChanged FINAL)
    // Host attachments are host paths: nothing here opens or reads them.
    Q_PROPERTY(bool opensAttachments READ falseValue CONSTANT FINAL)
    Q_PROPERTY(QString editSheetTitle READ editSheetTitle CONSTANT FINAL)
    Q_PROPERTY(QString editSheetDetail READ editSheetDetail CONSTANT FINAL)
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
    RemoteTaskEntriesSource *source() const { return m_source; }

    static QString section() { return QStringLiteral("build"); }
    bool working() const;
    RunStatusText::WorkingLine workingLine() const;
    QString speakingEntryID() const;
    int revision() const { return m_revision; }
    QString navigationEntryID() const;
    static bool trueValue() { return true; }
    static bool falseValue() { return false; }
    QStringList copiedEntryIDs() const { return m_copied; }
    static QString editSheetTitle();
    static QString editSheetDetail();
    bool showsEmpty() const;
    QString emptyDetail() const;
    static QList<transcript::StarterChip> starters();
    bool connected() const;

    // The working line's clock, as the shared status view asks for it.
    Q_INVOKABLE void watchSeconds(bool on);
    void tickSeconds();

    Q_INVOKABLE bool isAtLatest(double endBottom, double visibleHeight) const;
    Q_INVOKABLE QString navigationID() const;
    Q_INVOKABLE void finishNavigation(const QString &requestID);

    // Message actions.
    Q_INVOKABLE QVariantList actionItems(
        const QString &entryID, bool copied, int revision = 0) const;
    Q_INVOKABLE QVariantList providerMenu() const;
    Q_INVOKABLE bool copyText(const QString &text);
    // Copies the entry's text; the entry shows "Copied" until 1.5 s after this copy.
    Q_INVOKABLE bool copyEntry(const QString &entryID);
    Q_INVOKABLE void toggleSpeech(const QString &entryID);
    Q_INVOKABLE void retry(const QString &entryID);
    // An empty provider retries by the same route.
    Q_INVOKABLE void retryWith(const QString &entryID, const QString &provider);
    Q_INVOKABLE void branch(const QString &entryID);
    Q_INVOKABLE bool canCreateBranch(const QString &prompt) const;
    Q_INVOKABLE void createBranch(const QString &entryID, const QString &prompt);
    std::optional<QString> retryPrompt(const QString &entryID) const;
    QList<model::AgentProvider> availableProviders() const;

    // Host attachments: no location, no picture, nothing opened.
    Q_INVOKABLE QString attachmentLocation(const QString &) const { return {}; }
    Q_INVOKABLE void openAttachment(const QString &) { }
    Q_INVOKABLE QUrl attachmentImageURL(const QString &) const { return {}; }

    // Empty task.
    Q_INVOKABLE void sendStarter(const QString &title);

Q_SIGNALS:
    void remoteChanged();
    void workingChanged();
    void workingLineChanged();
    void speakingChanged();
    void revisionChanged();
    void navigationChanged();
    void copiedChanged();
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
