#pragma once

#include "engine/AppModel.h"

#include "ui/common/AttachmentListModel.h"
#include "ui/common/ComposerInput.h"
#include "ui/common/ComposerModeRow.h"
#include "ui/common/PromptQueueModel.h"
#include "ui/common/RunControls.h"

#include "model/ChatAttachment.h"
#include "model/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {
class SpeechDictationController;
}

namespace kestrove::ui::composer {

// The prompt box's presenter: the field's text and pending attachments, the draft of the
// conversation they belong to, the Return key, the toolbar's items, menus and help texts,
// and the composer's sheets. Drafts are written only when the selection changes, when
// the composer goes away and before the application's last save; typing writes nothing
// to the model. Main thread only.
// The base is named in full: the QML type registrar looks a base class up by the name
// written here, and an unqualified one leaves the QML tools without its properties.
class ComposerController : public kestrove::ui::composer::ComposerInput
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ appModel WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(
        kestrove::ui::composer::AttachmentListModel *attachments READ attachments CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::composer::PromptQueueModel *queue READ queue CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::common::RunControls *runControls READ runControls CONSTANT FINAL)

    Q_PROPERTY(bool showFullAccessConfirmation MEMBER m_showFullAccessConfirmation NOTIFY
            flagsChanged FINAL)
    Q_PROPERTY(bool showRunWith MEMBER m_showRunWith NOTIFY flagsChanged FINAL)
    Q_PROPERTY(bool showUsage MEMBER m_showUsage NOTIFY flagsChanged FINAL)
    Q_PROPERTY(bool showQueue MEMBER m_showQueue NOTIFY flagsChanged FINAL)
    Q_PROPERTY(
        bool showProjectInstructions MEMBER m_showProjectInstructions NOTIFY flagsChanged FINAL)

    Q_PROPERTY(QString draftThreadID READ draftThreadIDText NOTIFY draftChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool isCodeSection READ isCodeSection NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsInstructionsChip READ showsInstructionsChip NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString instructionsHelp READ instructionsHelp NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool instructionsHighlight READ instructionsHighlight NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString projectName READ projectName NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString contextSummary READ contextSummary NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool permissionEnabled READ permissionEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString permissionHelp READ permissionHelp NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString permissionSymbol READ permissionSymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool permissionWarning READ permissionWarning NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::composer::ComposerModeRow> permissionRows READ permissionRows
            NOTIFY stateChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::composer::ComposerModeRow> workflowRows READ workflowRows NOTIFY
            stateChanged FINAL)
    Q_PROPERTY(bool showsQueueButton READ showsQueueButton NOTIFY stateChanged FINAL)

public:
    explicit ComposerController(QObject *parent = nullptr);
    ~ComposerController() override;

    void setModel(engine::AppModel *model);
    engine::AppModel *appModel() const { return m_model; }

    AttachmentListModel *attachments() { return &m_attachments; }
    PromptQueueModel *queue() { return &m_queue; }
    common::RunControls *runControls() { return &m_runControls; }

    std::optional<QUuid> draftThreadID() const { return m_draftThreadID; }
    QString draftThreadIDText() const;
    QString placeholder() const override;
    bool isBusy() const;
    bool isCodeSection() const;
    bool showsInstructionsChip() const;
    QString instructionsHelp() const;
    bool instructionsHighlight() const;
    QString projectName() const;
    QString contextSummary() const;
    bool permissionEnabled() const;
    QString permissionHelp() const;
    QString permissionSymbol() const;
    bool permissionWarning() const;
    QList<composer::ComposerModeRow> permissionRows() const;
    QList<composer::ComposerModeRow> workflowRows() const;
    bool showsQueueButton() const;
    bool showsStop() const override;
    QString stopHelp() const override { return QStringLiteral("Stop agent"); }
    bool sendEnabled() const;
    bool canSubmit() const override { return sendEnabled(); }
    QString sendHelp() const override;
    QString sendSymbol() const override;
    bool showFullAccessConfirmation() const { return m_showFullAccessConfirmation; }

    void submit() override;
    Q_INVOKABLE void loadSelectedDraft();
    Q_INVOKABLE void persistDraft();
    // The composer came into view / is going away.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void choosePermission(const QString &rawValue);
    Q_INVOKABLE void confirmFullAccess();
    Q_INVOKABLE void chooseWorkflow(const QString &rawValue);
    Q_INVOKABLE void revealProject();
    Q_INVOKABLE void openProjectInTerminal();
    Q_INVOKABLE void continueInCode();
    void stopAgent() override;

    // Files and folders chosen in the chooser, as local paths, in order.
    Q_INVOKABLE void addPaths(const QStringList &paths);
    void addAttachments(const QList<QUrl> &urls);
    // A drop: local file URLs only; a web link is refused. True when anything was taken.
    Q_INVOKABLE bool acceptDroppedURLs(const QList<QUrl> &urls);
    // A drop given as text/uri-list.
    Q_INVOKABLE bool acceptDroppedURIList(const QString &uriList);
    Q_INVOKABLE void removeAttachment(const QString &attachmentID);
    model::ChatAttachment makeAttachment(const QString &path) const;
    Q_INVOKABLE QString attachmentPath(const QString &path) const;
    // The folder the file chooser starts in: the selected workspace's.
    Q_INVOKABLE QString chooserFolder() const;

    Q_INVOKABLE QString projectInstructions() const;
    Q_INVOKABLE void saveProjectInstructions(const QString &text);

Q_SIGNALS:
    void modelChanged();
    void flagsChanged();
    void draftChanged();

private:
    void onThreadSelectionChanged();
    void onWorkspaceSelectionChanged();
    std::optional<model::Workspace> projectWorkspace() const;

    QPointer<engine::AppModel> m_model;
    AttachmentListModel m_attachments;
    PromptQueueModel m_queue;
    common::RunControls m_runControls;
    std::optional<QUuid> m_draftThreadID;
    std::optional<QUuid> m_draftWorkspaceID;
    bool m_showFullAccessConfirmation = false;
    bool m_showRunWith = false;
    bool m_showUsage = false;
    bool m_showQueue = false;
    bool m_showProjectInstructions = false;
    bool m_visible = false;
};

} // namespace kestrove::ui::composer
