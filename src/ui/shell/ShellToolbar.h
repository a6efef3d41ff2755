/*
 * Gives QML a read-only picture of the toolbar: the properties return cached members, and their
 * signals tell bindings when to read again. The private refresh methods fill that cache from the
 * model, the layout and the panels, which the object refers to but does not own. QML cannot create
 * the type, and the one action it can call is revealing the project folder.
 */
#pragma once

#include "model/AppSection.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
// Forward declarations are enough here, since the class holds these types only by reference.
class AppModel;
} // namespace kestrove::engine
namespace kestrove::ui::common {
class WindowPanels;
} // namespace kestrove::ui::common

namespace kestrove::ui::shell {

class WindowLayout;

// The toolbar's trailing tools for the selected conversation (its run state, Git branch and
// changes, the inspector and folder buttons, whether its menu shows) and Imagine's progress.
// Main thread only.
class ShellToolbar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(bool showsConversationTools READ showsConversationTools NOTIFY
            showsConversationToolsChanged FINAL)
    Q_PROPERTY(QColor connectionColor READ connectionColor NOTIFY connectionChanged FINAL)
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY connectionChanged FINAL)
    Q_PROPERTY(bool showsConnectionState READ showsConnectionState NOTIFY
            showsConnectionStateChanged FINAL)
    Q_PROPERTY(bool showsGitReview READ showsGitReview NOTIFY showsGitReviewChanged FINAL)
    Q_PROPERTY(QString gitBranch READ gitBranch NOTIFY gitChanged FINAL)
    Q_PROPERTY(int gitChangeCount READ gitChangeCount NOTIFY gitChanged FINAL)
    Q_PROPERTY(bool showsInspectorToggle READ showsInspectorToggle NOTIFY
            showsInspectorToggleChanged FINAL)
    Q_PROPERTY(bool inspectorShown READ inspectorShown NOTIFY inspectorShownChanged FINAL)
    Q_PROPERTY(QString inspectorHelp READ inspectorHelp NOTIFY inspectorShownChanged FINAL)
    Q_PROPERTY(bool showsFinder READ showsFinder NOTIFY showsFinderChanged FINAL)
    Q_PROPERTY(bool showsConversationMenu READ showsConversationMenu NOTIFY
            showsConversationMenuChanged FINAL)
    Q_PROPERTY(QString imagineProgress READ imagineProgress NOTIFY imagineProgressChanged FINAL)
    Q_PROPERTY(bool imagineWorking READ imagineWorking NOTIFY imagineProgressChanged FINAL)
public:
    // The model, layout and panels are kept as references, so all three must outlive the toolbar.
    ShellToolbar(engine::AppModel &model, WindowLayout &layout, common::WindowPanels &panels,
        QObject *parent = nullptr);

    // True in the chat and build sections while a workspace is selected; the other conversation
    // flags can be true only when this one is.
    bool showsConversationTools() const { return m_showsConversationTools; }
    QColor connectionColor() const { return m_connectionColor; }
    QString connectionLabel() const { return m_connectionLabel; }
    // Needs a layout that is not compact as well.
    bool showsConnectionState() const { return m_showsConnectionState; }
    // The strictest flag: build section, selected workspace, a layout that is not compact, and a
    // snapshot that is a Git repository.
    bool showsGitReview() const { return m_showsGitReview; }
    QString gitBranch() const { return m_gitBranch; }
    // Number of files in the Git snapshot, whether or not the review button shows.
    int gitChangeCount() const { return m_gitChangeCount; }
    // True in build only, and unlike the folder button it also stays in a compact window.
    bool showsInspectorToggle() const { return m_showsInspectorToggle; }
    bool inspectorShown() const { return m_inspectorShown; }
    // Computed on each call from the inspector flag, which is why its property shares that flag's
    // signal.
    QString inspectorHelp() const;
    bool showsFinder() const { return m_showsFinder; }
    // Also needs a selected thread; the window's width plays no part.
    bool showsConversationMenu() const { return m_showsConversationMenu; }
    QString imagineProgress() const { return m_imagineProgress; }
    bool imagineWorking() const { return m_imagineWorking; }

    Q_INVOKABLE void revealProject();

Q_SIGNALS:
    void showsConversationToolsChanged();
    // Covers colour and label together: either one changing emits it once.
    void connectionChanged();
    void showsConnectionStateChanged();
    void showsGitReviewChanged();
    void gitChanged();
    void showsInspectorToggleChanged();
    void inspectorShownChanged();
    void showsFinderChanged();
    void showsConversationMenuChanged();
    // Also announces changes of the working flag, not just of the progress text.
    void imagineProgressChanged();

private:
    // Recomputes the visibility flags and finishes with refreshGit, so callers need not call both.
    void refresh();
    void refreshConnection();
    // Also runs alone when the Git snapshot changes, relying on the inspector flag left by the
    // last refresh.
    void refreshGit();
    void refreshImagine();

    engine::AppModel &m_model;
    WindowLayout &m_layout;
    common::WindowPanels &m_panels;
    bool m_showsConversationTools = false;
    // An invalid colour until the constructor's first refreshConnection sets it.
    QColor m_connectionColor;
    QString m_connectionLabel;
    bool m_showsConnectionState = false;
    bool m_showsGitReview = false;
    // Compared together with the count: a first snapshot with an empty branch and no files equals
    // these defaults and emits no gitChanged.
    QString m_gitBranch;
    int m_gitChangeCount = 0;
    // Doubles as an input to refreshGit, so it has to be current before that runs.
    bool m_showsInspectorToggle = false;
    bool m_inspectorShown = false;
    bool m_showsFinder = false;
    bool m_showsConversationMenu = false;
    QString m_imagineProgress;
    bool m_imagineWorking = false;
};

} // namespace kestrove::ui::shell
