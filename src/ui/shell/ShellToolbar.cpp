/*
 * Works out what the toolbar shows from the application model, the window layout and the panels,
 * and caches it in members that QML reads through properties. Model and layout signals lead to one
 * of four refresh functions, each recomputing its own group of values and announcing changes. The
 * constructor connects first and then runs them once, so the cache is filled before QML can read
 * it.
 */
#include "ui/shell/ShellToolbar.h"

#include "engine/AppModel.h"
#include "platform/DesktopHandoff.h"
#include "ui/common/WindowPanels.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/shell/Published.h"
#include "ui/shell/WindowLayout.h"

namespace kestrove::ui::shell {

using model::AppSection;
using Kind = model::ConnectionState::Kind;
using controls::KestroveTheme;

namespace {

// Connecting and working share one colour. The return after the switch gives a value outside the
// enum the idle colour.
QColor connectionColorOf(Kind kind)
{
    switch (kind) {
    case Kind::idle:
        return KestroveTheme::dim();
    case Kind::connecting:
    case Kind::working:
        return KestroveTheme::warning();
    case Kind::ready:
        return KestroveTheme::acid();
    case Kind::failed:
        return KestroveTheme::red();
    }
    return KestroveTheme::dim();
}

} // namespace

ShellToolbar::ShellToolbar(
    engine::AppModel &model, WindowLayout &layout, common::WindowPanels &panels, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_layout(layout)
    , m_panels(panels)
{
    using M = engine::AppModel;
    for (auto signal : { &M::selectedSectionChanged, &M::workspacesChanged,
             &M::selectedWorkspaceIDChanged, &M::selectedThreadIDChanged })
        connect(&m_model, signal, this, &ShellToolbar::refresh);
    connect(&m_layout, &WindowLayout::compactLayoutChanged, this, &ShellToolbar::refresh);
    connect(&m_model, &M::connectionStateChanged, this, &ShellToolbar::refreshConnection);
    connect(&m_model, &M::gitSnapshotChanged, this, &ShellToolbar::refreshGit);
    for (auto signal : { &M::imagineProgressChanged, &M::imagineStateChanged })
        connect(&m_model, signal, this, &ShellToolbar::refreshImagine);
    // No other cached value depends on the inspector being open, so this updates one member
    // instead of running a full refresh.
    connect(&m_panels, &common::WindowPanels::inspectorVisibleChanged, this, [this] {
        publish(this, m_inspectorShown, m_panels.inspectorVisible(),
            &ShellToolbar::inspectorShownChanged);
    });
    // The signals report only later changes, so the starting values are read here. A plain
    // assignment is enough, as nobody can be connected to this object yet.
    m_inspectorShown = m_panels.inspectorVisible();
    refreshConnection();
    refreshImagine();
    refresh();
}

void ShellToolbar::refresh()
{
    const AppSection section = m_model.selectedSection();
    const bool compact = m_layout.compactLayout();
    // Everything below builds on this flag, so in the other sections, or without a workspace, all
    // these tools are hidden. In build with a workspace and a compact window, the inspector toggle
    // stays while the connection state and the folder button go.
    const bool tools = (section == AppSection::chat || section == AppSection::build)
        && m_model.selectedWorkspace().has_value();
    const bool inspectorToggle = tools && section == AppSection::build;
    publish(this, m_showsConversationTools, tools, &ShellToolbar::showsConversationToolsChanged);
    publish(this, m_showsConnectionState, tools && !compact,
        &ShellToolbar::showsConnectionStateChanged);
    publish(
        this, m_showsInspectorToggle, inspectorToggle, &ShellToolbar::showsInspectorToggleChanged);
    publish(this, m_showsFinder, inspectorToggle && !compact, &ShellToolbar::showsFinderChanged);
    publish(this, m_showsConversationMenu, tools && m_model.selectedThread().has_value(),
        &ShellToolbar::showsConversationMenuChanged);
    // Must come after the inspector toggle is updated, because refreshGit reads that member.
    refreshGit();
}

void ShellToolbar::refreshConnection()
{
    const QColor color = connectionColorOf(m_model.connectionState().kind());
    const QString label = m_model.connectionLabel();
    // Colour and label share one signal, so going from connecting to working with an unchanged
    // label emits nothing.
    if (color == m_connectionColor && label == m_connectionLabel)
        return;
    m_connectionColor = color;
    m_connectionLabel = label;
    Q_EMIT connectionChanged();
}

void ShellToolbar::refreshGit()
{
    const auto &snapshot = m_model.gitSnapshot();
    publish(this, m_showsGitReview,
        m_showsInspectorToggle && !m_layout.compactLayout() && snapshot.isRepository,
        &ShellToolbar::showsGitReviewChanged);
    // Branch and count are kept current even while the review button is hidden. Only the number of
    // files is compared: swapping one changed file for another on the same branch emits nothing.
    const int count = int(snapshot.files.size());
    if (snapshot.branch == m_gitBranch && count == m_gitChangeCount)
        return;
    m_gitBranch = snapshot.branch;
    m_gitChangeCount = count;
    Q_EMIT gitChanged();
}

void ShellToolbar::refreshImagine()
{
    const QString progress = m_model.imagineProgress();
    const bool working = m_model.imagineState().kind() == Kind::working;
    if (progress == m_imagineProgress && working == m_imagineWorking)
        return;
    // Both members are stored before the signal, so a handler never reads a new text with an old
    // flag.
    m_imagineProgress = progress;
    m_imagineWorking = working;
    Q_EMIT imagineProgressChanged();
}

QString ShellToolbar::inspectorHelp() const
{
    // The text names what a click will do, hence the opposite of the current state.
    return m_inspectorShown ? QStringLiteral("Hide inspector") : QStringLiteral("Show inspector");
}

void ShellToolbar::revealProject()
{
    // Without an effective workspace path the click does nothing.
    if (const auto path = m_model.effectiveWorkspacePath())
        platform::DesktopHandoff::shared().reveal(*path);
}

} // namespace kestrove::ui::shell
