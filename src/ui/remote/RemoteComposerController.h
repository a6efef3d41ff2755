#pragma once

#include "platform/DesktopWords.h"
#include "ui/common/ComposerInput.h"
#include "ui/common/ComposerModeRow.h"
#include "ui/remote/RemoteAttachmentListModel.h"
#include "ui/remote/RemoteChangeGate.h"
#include "ui/remote/RemotePromptQueueModel.h"
#include "ui/remote/RemoteRunControls.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// The presenter of the selected host task's prompt box, under the local composer's names
// so that the same card, field, buttons, chips, queue panel and popovers show it: the
// text and its draft per host task, Return, sending, uploads, the host's queue, and the
// four run controls (task mode, project instructions, run with, permissions). Everything
// it changes goes through the remote model. Typing writes nothing: the draft is saved when
// the selected task changes, when the box goes away and before the application quits.
// Main thread only.
class RemoteComposerController : public kestrove::ui::composer::ComposerInput
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    // The application model, for its request to focus the prompt box.
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(kestrove::ui::remote::RemoteAttachmentListModel *attachments READ attachments
            CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::remote::RemotePromptQueueModel *queue READ queue CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::remote::RemoteRunControls *runControls READ runControls CONSTANT FINAL)

    Q_PROPERTY(bool showRunWith MEMBER m_showRunWith NOTIFY flagsChanged FINAL)
    Q_PROPERTY(bool showUsage MEMBER m_showUsage NOTIFY flagsChanged FINAL)
    Q_PROPERTY(bool showProjectInstructions READ showProjectInstructions WRITE
            setShowProjectInstructions NOTIFY flagsChanged FINAL)

    Q_PROPERTY(QString draftThreadID READ draftThreadIDText NOTIFY draftChanged FINAL)
    Q_PROPERTY(QString draftWorkspaceID READ draftWorkspaceIDText NOTIFY draftChanged FINAL)
    // The placeholder, stop and send members are the shared composer input's.
    Q_PROPERTY(bool showsQueue READ showsQueue NOTIFY stateChanged FINAL)

    // Run controls.
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::composer::ComposerModeRow> workflowRows READ workflowRows NOTIFY
            stateChanged FINAL)
    Q_PROPERTY(bool showsInstructionsChip READ showsInstructionsChip NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString instructionsTitle READ instructionsTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString instructionsSymbol READ instructionsSymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool instructionsHighlight READ instructionsHighlight NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString instructionsHelp READ instructionsHelp NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString projectName READ projectName NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString contextSummary READ contextSummary NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString runWithTitle READ runWithTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString runWithSymbol READ runWithSymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString permissionSymbol READ permissionSymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool permissionWarning READ permissionWarning NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool permissionEnabled READ permissionEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::composer::ComposerModeRow> permissionRows READ permissionRows
            NOTIFY stateChanged FINAL)

public:
    static inline const QString kChooserTitle
        = platform::DesktopWords::say(QStringLiteral("Upload photos or files to the host Mac"));

    explicit RemoteComposerController(QObject *parent = nullptr);
    ~RemoteComposerController() override;

    kestrove::remote::MacRemoteModel *remote() const;
    void setRemote(kestrove::remote::MacRemoteModel *remote);
    engine::AppModel *model() const;
    void setModel(engine::AppModel *model);

    RemoteAttachmentListModel *attachments() { return &m_attachments; }
    RemotePromptQueueModel *queue() { return &m_queue; }
    RemoteRunControls *runControls() { return &m_runControls; }

    bool showProjectInstructions() const { return m_showProjectInstructions; }
    // Opens the instructions sheet only for a project that can have instructions.
    void setShowProjectInstructions(bool show);

    std::optional<QString> draftThreadID() const { return m_draftThreadID; }
    std::optional<QString> draftWorkspaceID() const { return m_draftWorkspaceID; }
    QString draftThreadIDText() const { return m_draftThreadID.value_or(QString()); }
    QString draftWorkspaceIDText() const { return m_draftWorkspaceID.value_or(QString()); }
    QString placeholder() const;
    bool showsQueue() const;
    bool showsStop() const;
    QString stopHelp() const { return QStringLiteral("Stop host agent"); }
    // Connected, a host task selected, every attachment uploaded, and text that is not blank.
    bool canSubmit() const;
    QString sendHelp() const;
    QString sendSymbol() const;

    bool controlsEnabled() const;
    QList<composer::ComposerModeRow> workflowRows() const;
    bool showsInstructionsChip() const;
    QString instructionsTitle() const;
    QString instructionsSymbol() const;
    bool instructionsHighlight() const;
    QString instructionsHelp() const;
    // The project the instructions sheet edits; empty for none and for General.
    QString projectName() const;
    QString contextSummary() const;
    QString runWithTitle() const;
    QString runWithSymbol() const;
    QString permissionTitle() const;
    QString permissionSymbol() const;
    bool permissionWarning() const;
    bool permissionEnabled() const;
    QList<composer::ComposerModeRow> permissionRows() const;

    void submit() override;
    Q_INVOKABLE void loadSelectedDraft();
    Q_INVOKABLE void persistDraft();
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void stopAgent();
    Q_INVOKABLE void chooseWorkflow(const QString &rawValue);
    Q_INVOKABLE void choosePermission(const QString &rawValue);
    // Files chosen in the chooser, as local paths, in order: uploaded to the host.
    Q_INVOKABLE void addPaths(const QStringList &paths);
    Q_INVOKABLE void removeAttachment(const QString &attachmentID);
    Q_INVOKABLE QString chooserFolder() const;
    Q_INVOKABLE QString chooserTitle() const { return kChooserTitle; }
    Q_INVOKABLE QString projectInstructions() const;
    Q_INVOKABLE void saveProjectInstructions(const QString &text);

Q_SIGNALS:
    void remoteChanged();
    void modelChanged();
    void flagsChanged();
    void draftChanged();

private:
    void onThreadSelectionChanged();
    void onWorkspaceSelectionChanged();
    const kestrove::remote::RemoteSnapshot *hostSnapshot() const;
    // The selected project unless it is General.
    const kestrove::remote::RemoteWorkspace *editableWorkspace() const;

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QPointer<engine::AppModel> m_model;
    RemoteAttachmentListModel m_attachments;
    RemotePromptQueueModel m_queue;
    RemoteRunControls m_runControls;
    // Declared after the lists the state reads.
    RemoteChangeGate m_stateGate { this, &RemoteComposerController::stateChanged };
    std::optional<QString> m_draftThreadID;
    std::optional<QString> m_draftWorkspaceID;
    bool m_showRunWith = false;
    bool m_showUsage = false;
    bool m_showProjectInstructions = false;
    bool m_visible = false;
};

} // namespace kestrove::ui::remote
