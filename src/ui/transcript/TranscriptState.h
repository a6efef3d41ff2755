#pragma once

#include "ui/common/RunControls.h"
#include "ui/common/RunStatusText.h"
#include "ui/common/StarterChip.h"
#include "ui/common/TranscriptPresenterBase.h"
#include "ui/transcript/PermissionSheetText.h"
#include "ui/transcript/PlanStripText.h"

#include <QDateTime>

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::platform {
class MessageSpeechController;
}
namespace kestrove::ui::common {
class WindowPanels;
} // namespace kestrove::ui::common
namespace kestrove::model {
struct ChatEntry;
}

namespace kestrove::ui::transcript {

class TranscriptListModel;

// The presenter of the conversation pane and everything in it: the transcript rows, the
// message actions, read-aloud, the run status line and its clock, the empty greeting, the
// plan strip, the inspector's placement, the permission sheet and the provider pill.
// Views bind its properties and call its operations; the rules live here so that they
// are tested without a window. Main thread only.
class TranscriptState : public kestrove::ui::transcript::TranscriptPresenterBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasRunnableProvider READ hasRunnableProvider NOTIFY runnableChanged FINAL)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY stateChanged FINAL)
    Q_PROPERTY(QUrl transcriptPage READ transcriptPage NOTIFY transcriptPageChanged FINAL)
    Q_PROPERTY(QString emptyGreeting READ emptyGreeting NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::transcript::StarterChip> starterChips READ starterChips NOTIFY
            stateChanged FINAL)
    Q_PROPERTY(bool showsPlan READ showsPlan NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString planHeader READ planHeader NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::PlanStripText::Step> planEntries READ planEntries NOTIFY
            stateChanged FINAL)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged FINAL)
    Q_PROPERTY(QDateTime slowNow READ slowNow NOTIFY slowNowChanged FINAL)
    Q_PROPERTY(QString speakingEntryID READ speakingEntryID NOTIFY speakingChanged FINAL)
    Q_PROPERTY(bool showsInspector READ showsInspector NOTIFY stateChanged FINAL)
    Q_PROPERTY(double inspectorWidth READ inspectorWidth WRITE setInspectorWidth NOTIFY
            inspectorWidthChanged FINAL)
    Q_PROPERTY(bool hasPermissionRequest READ hasPermissionRequest NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString permissionHeader READ permissionHeader NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::PermissionSheetText::AllowButton> permissionButtons READ
            permissionButtons NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString sessionModelLabel READ sessionModelLabel NOTIFY pillChanged FINAL)
    Q_PROPERTY(QString providerPart READ providerPart NOTIFY pillChanged FINAL)
    Q_PROPERTY(QString providerHelp READ providerHelp NOTIFY pillChanged FINAL)
    // The toolbar pill's run-with popover reads the same menus as the composer's.
    Q_PROPERTY(kestrove::ui::common::RunControls *runControls READ runControls CONSTANT FINAL)
public:
    using RunnableProbe = std::function<bool()>;

    TranscriptState(engine::AppModel &model, common::WindowPanels &panels,
        platform::MessageSpeechController &speech, QObject *parent = nullptr);
    ~TranscriptState() override;

    // The instance QML sees; set by whoever creates the window.
    static void setInstance(TranscriptState *state);
    static TranscriptState *instance();
    static TranscriptState *create(QQmlEngine *, QJSEngine *);

    // Whether a provider of the routing order can take a turn. The default asks the prompt
    // pipeline (which looks for files); tests give their own answer.
    void setRunnableProbe(RunnableProbe probe);

    TranscriptListModel &items() const { return *m_items; }
    TranscriptListModel *itemList() const override { return m_items; }
    QString section() const override;
    bool hasRunnableProvider() const { return m_hasRunnableProvider; }
    // How many times the runnable state was looked up (it is cached between changes).
    int runnableLookups() const { return m_runnableLookups; }
    bool showsEmpty() const;
    // The page the conversation's transcript area shows, a file beside the shell's views:
    // the window loads it by address, and the program has its types loaded before the first
    // frame.
    QUrl transcriptPage() const;
    QString emptyGreeting() const;
    QString emptyDetail() const;
    QList<StarterChip> starterChips() const;
    bool showsPlan() const;
    QString planHeader() const;
    QList<PlanStripText::Step> planEntries() const;
    bool working() const override;
    RunStatusText::WorkingLine workingLine() const override;
    QDateTime now() const { return m_now; }
    QDateTime slowNow() const { return m_slowNow; }
    QString speakingEntryID() const;
    int revision() const override { return m_revision; }
    QString navigationEntryID() const override;
    bool showsInspector() const;
    double inspectorWidth() const;
    void setInspectorWidth(double width);
    bool hasPermissionRequest() const;
    QString permissionHeader() const;
    QString permissionTitle() const;
    QString permissionDetail() const;
    QList<PermissionSheetText::AllowButton> permissionButtons() const;
    QString sessionModelLabel() const;
    QString providerPart() const;
    QString providerHelp() const;

    // The status line's shared clocks: a view that shows a time asks for the tick it needs
    // while it is on screen; the timers run only while someone watches.
    void watchSeconds(bool on) override;
    Q_INVOKABLE void watchQuarterMinutes(bool on);
    bool secondsTicking() const { return m_secondTimer.isActive(); }
    bool quarterMinutesTicking() const { return m_quarterTimer.isActive(); }
    // One tick of each clock (the timers call these; tests call them directly).
    void tickSeconds();
    void tickQuarterMinutes();
    Q_INVOKABLE kestrove::ui::RunStatusText::InlineDetail inlineDetail(const QString &prefix,
        const QString &statusLabel, const QDateTime &startedAt, const QDateTime &lastActivityAt,
        bool isActive, const QDateTime &now) const;

    // Message actions.
    // `revision` is the presenter's revision the caller read, so that its binding is
    // evaluated again whenever the bar's inputs change.
    QVariantList actionItems(const QString &entryID, bool copied, int revision = 0) const override;
    QVariantList providerMenu() const override;
    bool copyText(const QString &text) override;
    void toggleSpeech(const QString &entryID) override;
    void retry(const QString &entryID) override;
    void retryWith(const QString &entryID, const QString &provider) override;
    void branch(const QString &entryID) override;
    bool canCreateBranch(const QString &prompt) const override;
    void createBranch(const QString &entryID, const QString &prompt) override;
    std::optional<QString> retryPrompt(const QString &entryID) const;

    // Links and attachments.
    Q_INVOKABLE bool openLink(const QString &url);
    QString attachmentLocation(const QString &path) const override;
    void openAttachment(const QString &path) override;
    // The picture of an image attachment; empty when it is not where it may be read.
    QUrl attachmentImageURL(const QString &path) const override;

    // Empty conversation.
    Q_INVOKABLE void sendStarter(const QString &text);

    // Transcript navigation.
    QString navigationID() const override;
    void finishNavigation(const QString &requestID) override;

    // Pane layout.
    Q_INVOKABLE bool docksInspector(double paneWidth) const;
    Q_INVOKABLE double dockedInspectorWidth(double paneWidth, double storedWidth) const;
    Q_INVOKABLE double floatingInspectorWidth(double paneWidth) const;
    Q_INVOKABLE double draggedInspectorWidth(double widthAtDragStart, double movement) const;
    Q_INVOKABLE void hideInspector();
    Q_INVOKABLE void recheckRunnable();

    // Permission sheet.
    Q_INVOKABLE void rejectPermission();
    Q_INVOKABLE void respondToPermission(const QString &optionID);
    common::RunControls *runControls() { return &m_runControls; }

Q_SIGNALS:
    void stateChanged();
    void runnableChanged();
    void transcriptPageChanged();
    void nowChanged();
    void slowNowChanged();
    void speakingChanged();
    void inspectorWidthChanged();
    void permissionChanged();
    void pillChanged();
    // The answer the permission sheet gave (an option id; empty: cancel the work).
    void permissionAnswered(const QString &optionID);
    // The pill asks for the run-with popover.
    void runWithRequested();

private:
    void bumpRevision();
    const model::ChatEntry *entry(const QString &entryID) const;

    engine::AppModel &m_model;
    common::WindowPanels &m_panels;
    platform::MessageSpeechController &m_speech;
    TranscriptListModel *m_items = nullptr;
    common::RunControls m_runControls;
    RunnableProbe m_probe;
    bool m_hasRunnableProvider = false;
    int m_runnableLookups = 0;
    int m_revision = 0;
    QDateTime m_now;
    QDateTime m_slowNow;
    QTimer m_secondTimer;
    QTimer m_quarterTimer;
    int m_secondWatchers = 0;
    int m_quarterWatchers = 0;
};

} // namespace kestrove::ui::transcript
