// Renders named states of the real application offscreen into <output>/<state>.png.
// Runs in a fixture home of its own; nothing of the user's is read or written.
//
//   screenshot_tour <output> [--scale <factor>] [--only <pattern>]
//
// --scale renders at that device pixel ratio (1.5 for a 150 % display); --only saves just
// the states whose names match the regular expression (every state is still passed through,
// since later states build on earlier ones).
#include "../FakeUpdateFramework.h"
#include "../PairedHost.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/CheckpointOperations.h"
#include "engine/ProjectContextOperations.h"
#include "engine/ThreadManagement.h"
#include "fleet/FleetController.h"
#include "fleet/PairedHostClients.h"
#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayController.h"
#include "gateway/PersonalGatewayStore.h"
#include "imagine/ImagineController.h"
#include "imagine/ImagineStore.h"
#include "model/ProviderUsage.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "providers/ProviderSetup.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "remote/RemoteHostServer.h"
#include "ui/controls/ShellIcons.h"
#include "ui/inspector/InspectorState.h"
#include "ui/remote/RemoteComposerController.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "ui/transcript/TranscriptState.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// Drives the real application window through one long, fixed run of states and saves a picture of
// them. main prepares a throwaway home, starts the application, then alternates between setting
// model, shell or remote state and calling shoot, which reads the three globals below: the default
// window, the output folder and the name filter. The states build on one another: selections,
// projects, threads, provider settings and open popovers carry over, so a block that is moved or
// removed changes the pictures after it. Small helpers make the Git project and the scripted
// host's snapshot, and itemsNamed finds the controls that are to be pressed or opened.
QQuickWindow *g_window = nullptr;
QString g_output;
QRegularExpression g_only;

// Lets bindings, layouts and the short transitions settle, then takes a frame.
void shoot(const QString &state, QQuickWindow *window = nullptr)
{
    // The settings window, the icon sheet and the remote composer are passed in; the other states
    // mean the main window, which main stores once the application has started.
    if (!window)
        window = g_window;
    // An empty pattern lets all states through. The match may lie anywhere in the name: "remote"
    // also takes "settings-remote-on", while "^remote" takes the names that begin with it. The
    // early return skips the waits below as well, so a step that needs the event loop to run
    // before the next one has to wait by itself and not count on shoot.
    if (!g_only.pattern().isEmpty() && !g_only.match(state).hasMatch())
        return;
    QTest::qWait(400);
    // A still scene draws no new frame by itself, and the wait for frameSwapped would then run its
    // full two seconds. The result of the wait is not looked at: after a timeout the grab below
    // still takes the scene as it stands.
    window->requestUpdate();
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    frame.wait(2000);
    // The image is in device pixels: a window of 1180 by 780 at --scale 1.5 gives a picture of
    // 1770 by 1170.
    const QImage image = window->grabWindow();
    const QString path = g_output + QLatin1Char('/') + state + QStringLiteral(".png");
    // A picture that can't be written is reported and the tour goes on to the next state. Written
    // paths go to stdout and failures to stderr, so the list of pictures can be read by itself.
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Runs git to its end in the folder. The result is false when git can't be started, needs more
// than ten seconds or exits with another code than 0. The arguments go over as a list and not
// through a shell, so they need no quoting.
bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Makes a repository with README.md committed on main and three files beside it that Git doesn't
// know yet, so the project has both a history and open changes. The folder's last part matters:
// later blocks look the project up by the name "lumen-api", and the fleet block by this returned
// path.
QString makeProject(const QString &home)
{
    const QString folder = home + QStringLiteral("/Projects/lumen-api");
    QDir().mkpath(folder);
    QFile readme(folder + QStringLiteral("/README.md"));
    readme.open(QIODevice::WriteOnly);
    readme.write("# lumen-api\n");
    readme.close();
    // The branch is named here because Git would otherwise take the name from its own
    // configuration or default, and the pictures would differ from one machine to the next.
    git(folder,
        { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
            QStringLiteral("main") });
    git(folder, { QStringLiteral("add"), QStringLiteral(".") });
    // The fixture home has no Git configuration, so the commit gets its name and email on the
    // command line; without an identity Git can refuse to commit.
    git(folder,
        { QStringLiteral("-c"), QStringLiteral("user.name=Tour"), QStringLiteral("-c"),
            QStringLiteral("user.email=tour@example.invalid"), QStringLiteral("commit"),
            QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start") });
    // Written after the commit, so the three stay untracked and show up as uncommitted work.
    // server.ts is also one of the files attached in the composer's states.
    for (const char *name : { "server.ts", "routes.ts", "schema.sql" }) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write("// work in progress\n");
    }
    return folder;
}

// Items by object name through the visual tree (list rows are not object children).
QList<QQuickItem *> itemsNamed(QQuickItem *under, const QString &name)
{
    QList<QQuickItem *> found;
    // With no item to start from the list is empty, so callers can loop over the result without a
    // check of their own.
    if (!under)
        return found;
    // A match doesn't end the search: its children are visited too, and a parent comes before its
    // children in the list. Hidden items are found as well, since childItems doesn't look at
    // visibility. Callers that take first() therefore get the first match in tree order.
    if (under->objectName() == name)
        found.append(under);
    for (QQuickItem *child : under->childItems())
        found += itemsNamed(child, name);
    return found;
}

// The snapshot of a scripted host on 127.0.0.1 for the remote composer's states: one
// project with a task, a second task queued behind a running one when `working`.
kestrove::remote::RemoteSnapshot hostSnapshot(bool working)
{
    using namespace kestrove::remote;
    RemoteThread thread;
    thread.id = QStringLiteral("T1");
    thread.title = QStringLiteral("Paginate the items route");
    // Fixed times keep the snapshot the same in each run. The usage window below resets at
    // 1800018000, which is 18000 seconds or five hours after this moment.
    thread.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    thread.updatedAt = thread.createdAt;
    // Both variants use the same ids for project and task, so going from one to the other is a
    // change to the same task and not a new one. The working variant adds two waiting prompts, the
    // second long enough to test how a row deals with its width.
    if (working) {
        thread.queuedPrompts = {
            { QStringLiteral("Q1"), QStringLiteral("Then cover the cursor with tests"),
                thread.createdAt },
            { QStringLiteral("Q2"),
                QStringLiteral(
                    "Update the API notes in README.md and mention the new limit parameter"),
                thread.createdAt },
        };
    }
    RemoteWorkspace workspace;
    workspace.id = QStringLiteral("W1");
    workspace.name = QStringLiteral("lumen-api");
    workspace.path = QStringLiteral("/Users/studio/Projects/lumen-api");
    workspace.projectContextSummary = QStringLiteral("Instructions and AGENTS.md");
    workspace.threads = { thread };
    RemoteSnapshot snapshot;
    snapshot.hostName = QStringLiteral("Studio");
    snapshot.generatedAt = thread.createdAt;
    // Status and label change together with the queue. main sends the working variant and then
    // waits for the client's isHostWorking before it takes the picture.
    snapshot.connectionStatus = working ? QStringLiteral("working") : QStringLiteral("ready");
    snapshot.connectionLabel = working ? QStringLiteral("Working") : QStringLiteral("Ready");
    // The selection has to name ids that are in the lists of this snapshot; main goes on with the
    // composer after the client has a selected thread.
    snapshot.selectedWorkspaceID = workspace.id;
    snapshot.selectedThreadID = thread.id;
    snapshot.workspaces = { workspace };
    snapshot.permissionMode = QStringLiteral("auto");
    snapshot.permissionModeLabel = QStringLiteral("Auto");
    snapshot.providerMode = QStringLiteral("codex");
    snapshot.providerModeLabel = QStringLiteral("Codex");
    snapshot.workflowMode = QStringLiteral("build");
    snapshot.activeProvider = QStringLiteral("codex");
    snapshot.activeProviderLabel = QStringLiteral("Codex");
    snapshot.routingReason
        = QStringLiteral("Codex is signed in and has allowance left in its current window.");
    snapshot.sessionProvider = QStringLiteral("codex");
    snapshot.sessionProviderLabel = QStringLiteral("Codex");
    // The chosen model and effort appear again among the options below, as "gpt-5-codex" and
    // "high", so the pickers have an entry that matches the selection.
    snapshot.sessionModelID = QStringLiteral("gpt-5-codex");
    snapshot.sessionModelLabel = QStringLiteral("GPT-5 Codex");
    snapshot.sessionModelOptions = QList<RemoteModelOption> {
        { QStringLiteral("default"), QStringLiteral("Default"), {}, true },
        { QStringLiteral("gpt-5-codex"), QStringLiteral("GPT-5 Codex"), {}, false }
    };
    snapshot.sessionEffort = QStringLiteral("high");
    snapshot.sessionEffortLabel = QStringLiteral("High");
    snapshot.sessionEffortOptions
        = QList<RemoteEffortOption> { { QStringLiteral("default"), QStringLiteral("Default"), {} },
              { QStringLiteral("high"), QStringLiteral("High"), {} } };
    RemoteProviderUsage usage;
    usage.provider = QStringLiteral("codex");
    usage.label = QStringLiteral("Codex");
    usage.primaryUsedPercent = 42.5;
    usage.secondaryUsedPercent = 18;
    usage.resetsAt = QDateTime::fromSecsSinceEpoch(1800018000, Qt::UTC);
    usage.manualResetCredits = 1;
    snapshot.providerUsages = { usage };
    return snapshot;
}

} // namespace

// The order is strict up to the start: arguments, environment, QGuiApplication, shared services,
// then KestroveApp. The result is 1 when the application doesn't start, when there is no settings
// window, or when the remote composer's window can't be made or shown. Other failures are printed
// or passed over, and the tour goes on and returns 0.
int main(int argc, char *argv[])
{
    QString output = QStringLiteral("screenshots");
    // The ++i takes the option's value along, so it isn't read as the output folder on the next
    // round: "shots --scale 1.5 --only ^remote" leaves "shots" as the folder. Of several bare
    // arguments the last one counts. QT_SCALE_FACTOR is read when QGuiApplication is made, which
    // is why this loop runs before it.
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--scale") && i + 1 < argc)
            qputenv("QT_SCALE_FACTOR", argv[++i]);
        else if (argument == QLatin1String("--only") && i + 1 < argc)
            g_only.setPattern(QString::fromLocal8Bit(argv[++i]));
        else
            output = argument;
    }
    // Removed with all its contents when main returns. It is declared before the application
    // objects, so it is destroyed after them and they can still write to their home while they
    // shut down.
    QTemporaryDir home;
    const QString root = home.path();
    // Set before anything asks for a path. Child processes such as git inherit these values too,
    // so they look for their configuration in the fixture home.
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8());
    // Qt expects the runtime folder to exist and to be open to its owner alone, hence the folder
    // and its permissions are made here and not left to the first user of it.
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No agent runtime is found from this home: the tour shows the window, not a run.
    qputenv("PATH", "/usr/bin:/bin");
    // A platform chosen by the caller is kept, so the tour can also be watched on a real display.
    // Like the scale, it has to be set before QGuiApplication reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    // Qt builds the application's own standard paths and settings from these two names, so they
    // are set before the stores below are opened.
    QGuiApplication::setApplicationName(QStringLiteral("kestrove"));
    QGuiApplication::setOrganizationName(QStringLiteral("kestrove"));
    kestrove::ui::controls::ShellIcons::installTheme();
    // The style has to be chosen before the first QML that imports Qt Quick Controls is loaded; a
    // later call has no effect.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    g_output = output;
    QDir().mkpath(g_output);

    // The user's keyring stays out of the tour.
    kestrove::platform::SecretStore::setShared(
        std::make_shared<kestrove::platform::MemorySecretStore>());
    // Updates come from a fake updater: the tour never reads a feed.
    auto updater = std::make_unique<FakeUpdateFramework>();
    // The updater is moved into KestroveApp further down. This plain pointer is kept so the tour
    // can still play the updater's part, and it may be used for as long as the application object
    // holds the updater.
    FakeUpdateFramework *fakeUpdater = updater.get();
    // The production collaborators, with the remote host on loopback and no internet relay,
    // and the gateway on a free port of its own.
    {
        // Listening on port 0 makes the system pick a free port, which is then written to the
        // gateway's configuration. The block ends before the application is built: the probe gives
        // the port back at its end, and the file is there when the gateway comes to read it. The
        // port comes into use much later, when the settings states turn the gateway on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        kestrove::gateway::PersonalGatewayConfiguration gateway;
        gateway.port = probe.serverPort();
        kestrove::gateway::PersonalGatewayStore::live().write(
            gateway.toJson(), kestrove::gateway::PersonalGatewayStore::kConfigurationFile);
    }
    kestrove::engine::AppModelEnvironment environment;
    environment.providerSetup = kestrove::providers::ProviderSetup::factory();
    environment.imagine = kestrove::imagine::ImagineController::factory();
    environment.personalGateway = kestrove::gateway::PersonalGatewayController::factory();
    {
        kestrove::remote::RemoteHost::Options remote;
        remote.port = 0;
        remote.server.address = QHostAddress::LocalHost;
        environment.remoteHost = kestrove::remote::RemoteHost::factory(remote);
        kestrove::fleet::FleetOptions fleet;
        fleet.clientFactory = kestrove::fleet::pairedHostClients();
        environment.fleet = kestrove::fleet::FleetController::factory(fleet);
    }
    // Environment and updater are moved in and not used again here. The object lives to the end of
    // main, and the references to its model, shell, transcript and remote taken below depend on
    // that.
    kestrove::app::KestroveApp kestrove(std::move(environment), nullptr, std::move(updater));
    if (!kestrove.start())
        return 1;
    g_window = qobject_cast<QQuickWindow *>(kestrove.mainWindow());
    auto &model = kestrove.model();
    auto &shell = kestrove.shell();

    // The welcome screen: nothing selected.
    model.selectExecution(std::nullopt, std::nullopt);
    shoot(QStringLiteral("welcome"));

    // A first start: General with its "New chat".
    if (const auto general = model.generalWorkspace())
        model.selectWorkspace(general->id);
    shoot(QStringLiteral("chat-new"));

    // A Git project in the Code section.
    const QString project = makeProject(root);
    // The spy is made before the project is added, so a snapshot that comes in during the call is
    // counted too. The loop tests the model first and then waits for the next change: a repository
    // that is already known ends it at once, a snapshot that isn't one yet makes it wait again,
    // and five seconds without a change end it, so a machine without Git doesn't hang here. The
    // same spy serves the refresh in the inspector block.
    QSignalSpy snapshot(&model, &kestrove::engine::AppModel::gitSnapshotChanged);
    model.addWorkspace(project);
    model.setSelectedSection(kestrove::model::AppSection::build);
    while (!model.gitSnapshot().isRepository && snapshot.wait(5000)) { }
    shoot(QStringLiteral("code-project"));

    // The error banner.
    model.setErrorMessage(
        QStringLiteral("Codex could not start: the runtime exited before it answered."));
    shoot(QStringLiteral("error-banner"));
    // Taken back at once, since the banner would otherwise lie over the following states.
    model.setErrorMessage(std::nullopt);

    // A narrow window with the sliding sidebar open.
    g_window->resize(700, 700);
    // The resize needs a turn of the event loop to reach the layout. Without the pause the toggle
    // could still act on the wide layout, where the sidebar doesn't slide.
    QTest::qWait(100);
    shell.layout().toggleSidebar();
    shoot(QStringLiteral("compact-sidebar"));
    // Closed while the window is still narrow, then the window goes to 1180 by 780, the size most
    // later states are taken at.
    shell.layout().closeCompactSidebar();
    g_window->resize(1180, 780);

    // The task inspector beside the conversation, on each of its tabs.
    {
        using kestrove::model::InspectorTab;
        // Looked up each time: the pane builds the panel anew when its placement changes.
        const auto inspector = [] {
            // The state object sits in a property of the panel, which is found by name at run
            // time. The result is null when the panel isn't there or the property holds another
            // type, so the callers test it before each use.
            auto *panel = g_window->findChild<QObject *>(QStringLiteral("taskContextPanel"));
            return panel ? qobject_cast<kestrove::ui::inspector::InspectorState *>(
                       panel->property("inspector").value<QObject *>())
                         : nullptr;
        };
        model.projectContextOperations().setProjectInstructions(
            QStringLiteral(
                "Keep the public routes backwards compatible. Prefer small, reviewed commits."),
            std::nullopt);
        if (inspector())
            inspector()->panelShown();
        // One step in each of three stages: done, under way and waiting. The plan stays set until
        // the background tab has been taken and is then emptied.
        model.setPlan({ { QStringLiteral("p1"), QStringLiteral("Read the route handlers"),
                            QStringLiteral("completed"), {} },
            { QStringLiteral("p2"), QStringLiteral("Add cursor pagination to /items"),
                QStringLiteral("in_progress"), {} },
            { QStringLiteral("p3"), QStringLiteral("Cover the new query parameters with tests"),
                QStringLiteral("pending"), {} } });
        shell.panels().setInspectorTab(InspectorTab::context);
        shoot(QStringLiteral("inspector-context"));

        // A checkpoint, an edited file and the review canvas.
        QSignalSpy safety(&model, &kestrove::engine::AppModel::taskSafetyWorkingChanged);
        // The checkpoint is made in the background. It has to be finished before README.md is
        // rewritten below, so that it holds the committed text and the rewrite counts as a change
        // made after it. Ten seconds without a change of the working flag end the wait.
        model.checkpoints().createCheckpoint(QStringLiteral("Manual checkpoint"));
        while (model.taskSafetyWorking() && safety.wait(10000)) { }
        // README.md is the one file Git already knows, so the rewrite adds a modified file with a
        // readable diff to the three untracked ones.
        QFile readme(project + QStringLiteral("/README.md"));
        readme.open(QIODevice::WriteOnly);
        readme.write("# lumen-api\n\nPaginated item routes with cursor tokens.\n");
        readme.close();
        // The refresh runs in the background too; a picture taken before it ends would still show
        // the earlier state of the folder.
        model.refreshGitSnapshot();
        while (model.gitRefreshing() && snapshot.wait(5000)) { }
        shell.panels().setInspectorTab(InspectorTab::changes);
        shoot(QStringLiteral("inspector-changes"));

        // A checkpoint that could not be made leaves the list empty, and first() on an empty list
        // is not allowed, hence the test. The request just opens the question: it is cancelled
        // after the picture, so README.md keeps its new text for the preview further down.
        if (inspector() && !model.selectedThread()->checkpoints.isEmpty()) {
            inspector()->requestRestore(
                model.selectedThread()->checkpoints.first().id.toString(QUuid::WithoutBraces));
            shoot(QStringLiteral("restore-confirmation"));
            inspector()->cancelRestore();
        }

        // Work in the background: a running turn, a queue and recent tool calls.
        model.updateActiveThread([&](kestrove::model::ChatThread &thread) {
            // The entries are written straight into the thread, with no agent behind them. The two
            // queued prompts and the four calls below are what the background tab has to list.
            thread.queuedPrompts.append({ QUuid::createUuid(),
                QStringLiteral("Then document the cursor format in README.md"), {}, {} });
            thread.queuedPrompts.append(
                { QUuid::createUuid(), QStringLiteral("Run the integration tests"), {}, {} });
            // The columns are title, text and status of a tool entry. Three calls are completed
            // and the last is in progress, as in a turn that is still running.
            const char *calls[][3] = {
                { "Read file", "{\"path\": \"routes.ts\"}", "completed" },
                { "Read file", "{\"path\": \"server.ts\"}", "completed" },
                { "Edit file", "{\"path\": \"routes.ts\"}", "completed" },
                { "Run command", "{\"command\": \"npm test -- routes\"}", "in_progress" },
            };
            for (const auto &call : calls) {
                kestrove::model::ChatEntry entry;
                entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                entry.kind = kestrove::model::ChatEntryKind::tool;
                entry.title = QString::fromUtf8(call[0]);
                entry.text = QString::fromUtf8(call[1]);
                entry.status = QString::fromUtf8(call[2]);
                entry.createdAt = QDateTime::currentDateTimeUtc();
                thread.entries.append(entry);
            }
        });
        // Provider and connection state are set together to look like a running turn. Both are
        // taken back after the picture, along with the plan, so the next tabs show an idle task.
        model.setActiveProvider(kestrove::model::AgentProvider::codex);
        model.setConnectionState(kestrove::model::ConnectionState::working());
        shell.panels().setInspectorTab(InspectorTab::background);
        shoot(QStringLiteral("inspector-background"));
        model.setConnectionState(kestrove::model::ConnectionState::idle());
        model.setActiveProvider(std::nullopt);
        model.setPlan({});

        shell.panels().setInspectorTab(InspectorTab::artifacts);
        shoot(QStringLiteral("inspector-artifacts"));
        // The file is chosen before the preview tab opens, so the tab has something to show from
        // its first frame.
        if (inspector())
            inspector()->selectPreview(project + QStringLiteral("/README.md"));
        shell.panels().setInspectorTab(InspectorTab::preview);
        shoot(QStringLiteral("inspector-preview"));

        if (inspector()) {
            inspector()->setShowCompare(true);
            shoot(QStringLiteral("compare-sheet"));
            inspector()->setShowCompare(false);
        }
        shell.panels().setInspectorTab(InspectorTab::context);
    }

    // Text size 150 %.
    model.setInterfaceScale(1.5);
    shoot(QStringLiteral("zoom-150"));
    // The scale applies to the whole interface, so it goes back to 1 before the menus are taken.
    model.setInterfaceScale(1.0);

    // The program's own menu, opened from the keyboard as its Alt key opens it, with the
    // pointer away from the menu bar (a title under the pointer lights up).
    QTest::mouseMove(g_window, QPoint(g_window->width() / 2, g_window->height() / 2));
    QTest::keyClick(g_window, Qt::Key_K, Qt::AltModifier);
    shoot(QStringLiteral("menu-kestrove"));
    // The open menu is closed first, so that the next Alt key starts from a bare menu bar.
    QTest::keyClick(g_window, Qt::Key_Escape);

    // About, from the Help menu's first row.
    QTest::keyClick(g_window, Qt::Key_H, Qt::AltModifier);
    // Return acts on the highlighted row, so this depends on About being the first one; a new
    // first row in the Help menu would be opened in its place.
    QTest::keyClick(g_window, Qt::Key_Return);
    shoot(QStringLiteral("about"));
    // Popups are looked up in the object tree, unlike the buttons, which itemsNamed finds in the
    // visual tree. close is called by name, and a dialog that isn't there is simply passed over.
    if (auto *about = g_window->findChild<QObject *>(QStringLiteral("aboutDialog")))
        QMetaObject::invokeMethod(about, "close");

    // The toolbar's menus open under their buttons and stay inside the window.
    const auto pressNamed = [](const QString &name) {
        // Raises the button's clicked signal by name, with no pointer event: the position doesn't
        // matter and no hover colour gets into the picture. The first match in tree order is
        // taken. The result tells whether there was a button at all, so that no picture is made
        // under a menu's name when none was opened.
        const QList<QQuickItem *> found = itemsNamed(g_window->contentItem(), name);
        if (!found.isEmpty())
            QMetaObject::invokeMethod(found.first(), "clicked");
        return !found.isEmpty();
    };
    const auto closeNamed = [](const QString &name) {
        if (auto *popup = g_window->findChild<QObject *>(name))
            QMetaObject::invokeMethod(popup, "close");
    };
    if (pressNamed(QStringLiteral("conversationMenuButton"))) {
        shoot(QStringLiteral("menu-conversation"));
        closeNamed(QStringLiteral("conversationMenu"));
    }
    {
        // This control opens its menu through a method of its own, so pressNamed can't be used for
        // it. The popup it opens has a different name, "hostMenu", by which it is closed again.
        const QList<QQuickItem *> host
            = itemsNamed(g_window->contentItem(), QStringLiteral("hostDestinationMenu"));
        if (!host.isEmpty()) {
            QMetaObject::invokeMethod(host.first(), "openMenu");
            shoot(QStringLiteral("menu-host"));
            closeNamed(QStringLiteral("hostMenu"));
        }
    }

    // The in-app project chooser, in the home folder.
    shell.navigation().chooseProject();
    shoot(QStringLiteral("folder-chooser"));
    closeNamed(QStringLiteral("folderChooser"));

    // Every symbol of the icon table as the views draw it: one colour, at the sizes used.
    {
        // The sheet has an engine of its own, so it needs the import path under which the Kestrove
        // modules lie in the resources. Engine, component and window are declared in this order
        // because they are destroyed in the reverse one: the window has to go before the engine
        // that runs it.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent sheet(&engine);
        // The cells flow in columns: of 1180 points the margins leave 1156, five cells need 5 ×
        // 192 + 4 × 4 = 976 and six would need 1172, so a row holds five. With 26 points for a
        // cell and 4 between them, 29 rows fit into the 876 points of height, which makes room for
        // 145 symbols. Beyond that the window has to grow.
        sheet.setData(R"(
import QtQuick
import QtQuick.Window
import Kestrove.Controls
Window {
    width: 1180
    height: 900
    color: KestroveTheme.canvas
    Flow {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 4
        Repeater {
            model: ShellIcons.symbols()
            Rectangle {
                required property string modelData
                width: 192; height: 26; radius: 5
                color: KestroveTheme.panel
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 6
                    ShellIcon { symbol: modelData; size: 16; color: KestroveTheme.text; anchors.verticalCenter: parent.verticalCenter }
                    ShellIcon { symbol: modelData; size: 11; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: modelData; width: 150; elide: Text.ElideMiddle; color: KestroveTheme.muted; font.pixelSize: 10; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
)",
            QUrl(QStringLiteral("qrc:/tour/IconSheet.qml")));
        // create gives null when the text above has an error, and the cast then gives null as
        // well, so one test covers both a failed sheet and a root that is no window. The errors
        // are printed and the tour goes on.
        std::unique_ptr<QObject> window(sheet.create());
        if (auto *quick = qobject_cast<QQuickWindow *>(window.get())) {
            // A QML Window starts hidden unless it says otherwise, and a hidden window draws no
            // frame to wait for.
            quick->show();
            shoot(QStringLiteral("icon-sheet"), quick);
        } else {
            std::fprintf(stderr, "icon sheet: %s\n", qPrintable(sheet.errorString()));
        }
    }

    // The sidebar and the command palette over a lived-in history.
    {
        using namespace kestrove::model;
        // One moment for the whole block: the threads' ages are counted back from it, so the
        // history keeps the same spacing on whatever day the tour runs.
        const QDateTime now = QDateTime::currentDateTime();
        auto entryOf = [&](ChatEntryKind kind, const QString &text, const QDateTime &at) {
            ChatEntry entry;
            entry.id = uuidText(newUuid());
            entry.kind = kind;
            entry.text = text;
            entry.createdAt = at;
            return entry;
        };
        // Makes a thread with one question and one answer, last changed the given number of hours
        // ago: 30 hours are 108000 seconds. The text is the same in all of them and contains the
        // word "cache", which the command palette searches for further down. No provider is given
        // for threads that have not been run by one.
        auto threadOf = [&](const QString &title, int hoursAgo,
                            std::optional<AgentProvider> provider) {
            ChatThread thread = ChatThread::create(title);
            thread.updatedAt = now.addSecs(-hoursAgo * 3600);
            thread.lastProvider = provider;
            thread.entries = QList<ChatEntry> {
                entryOf(ChatEntryKind::user,
                    QStringLiteral("Why does the cache return stale values after a deploy?"),
                    thread.updatedAt),
                entryOf(ChatEntryKind::assistant,
                    QStringLiteral(
                        "The cache key ignores the build id, so entries written by the old release "
                        "are still read after the deploy. Add the build id to the key."),
                    thread.updatedAt),
            };
            return thread;
        };
        // A copy is edited and handed back in one piece with setWorkspaces, so the model doesn't
        // see a half-filled list.
        QList<Workspace> list = model.workspaces();
        for (Workspace &workspace : list) {
            // The other projects in the list, lumen-api among them, are kept as they are.
            if (!model.isGeneralWorkspace(workspace))
                continue;
            ChatThread pinned
                = threadOf(QStringLiteral("Weekly planning notes"), 30, AgentProvider::claude);
            pinned.isPinned = true;
            ChatThread running
                = threadOf(QStringLiteral("Stale cache after deploy"), 0, AgentProvider::codex);
            // The record says that a run started 95 seconds ago, that is one minute and 35
            // seconds, and is still going. It is data alone; no process stands behind it.
            RunRecord run;
            run.id = newUuid();
            run.prompt = QStringLiteral("Find the stale cache");
            run.provider = AgentProvider::codex;
            run.status = RunRecordStatus::running;
            run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-95);
            run.updatedAt = QDateTime::currentDateTimeUtc();
            running.runs.append(run);
            ChatThread queued
                = threadOf(QStringLiteral("Release checklist"), 2, AgentProvider::grok);
            queued.queuedPrompts.append(
                QueuedPrompt { newUuid(), QStringLiteral("Then tag it"), {}, now });
            ChatThread archived
                = threadOf(QStringLiteral("Old migration thread"), 400, std::nullopt);
            archived.isArchived = true;
            // The list mixes the cases a sidebar row can be in: running, with a waiting prompt,
            // pinned, plain and archived. The ages go from this moment over 26 and 80 hours to 400
            // hours, which is more than 16 days, and the list is not in order of age.
            workspace.threads = { running, queued, pinned,
                threadOf(QStringLiteral("Trip ideas for March"), 26, AgentProvider::kimi),
                threadOf(QStringLiteral("Explain the flaky CI job"), 80, AgentProvider::glm),
                threadOf(QStringLiteral("Recipe for focaccia"), 300, std::nullopt), archived };
            model.selectThread(workspace.threads.at(1).id, workspace.id);
        }
        model.setWorkspaces(std::move(list));
        model.setSelectedSection(AppSection::chat);
        shoot(QStringLiteral("sidebar-chat"));

        // The names show how the list is sorted. Compared character by character, "Project 10"
        // comes before "project 2"; compared by number and without regard to case, it comes after.
        // The paired host in the Remote section uses the same two names.
        for (const char *name : { "design-system", "Project 10", "project 2" }) {
            const QString folder = root + QStringLiteral("/Projects/") + QString::fromUtf8(name);
            QDir().mkpath(folder);
            model.addWorkspace(folder);
        }
        for (const Workspace &workspace : model.workspaces()) {
            if (workspace.name == QLatin1String("design-system"))
                model.threadManagement().setWorkspacePinned(workspace.id, true);
        }
        model.setSelectedSection(AppSection::build);
        // The section has to build its lists before they can be found. There may be more than one
        // with this name, so the calls below go to all that were found, and the same pointers
        // serve the three pictures of the Code sidebar.
        QTest::qWait(100);
        const auto projectLists = g_window->findChildren<QObject *>(QStringLiteral("projectList"));
        for (const Workspace &workspace : model.workspaces()) {
            if (workspace.name == QLatin1String("lumen-api")) {
                // The method is looked up by name and argument types at run time, so a change to
                // setExpanded isn't noticed by the build. The id goes over as text, in the form
                // uuidText gives.
                for (QObject *projects : projectLists)
                    QMetaObject::invokeMethod(projects, "setExpanded",
                        Q_ARG(QString, uuidText(workspace.id)), Q_ARG(bool, true));
            }
        }
        shoot(QStringLiteral("sidebar-code"));

        // A task selected in a closed project: the project opens to show it; closed again,
        // its header stays marked.
        for (const Workspace &workspace : model.workspaces()) {
            if (workspace.name == QLatin1String("lumen-api")) {
                // Closed first and then selected, because selecting a task opens its project. The
                // other way round would give the next picture, where the project is closed again
                // after the selection.
                for (QObject *projects : projectLists)
                    QMetaObject::invokeMethod(projects, "setExpanded",
                        Q_ARG(QString, uuidText(workspace.id)), Q_ARG(bool, false));
                if (!workspace.threads.isEmpty())
                    model.selectThread(workspace.threads.first().id, workspace.id);
            }
        }
        shoot(QStringLiteral("sidebar-selected-revealed"));
        for (const Workspace &workspace : model.workspaces()) {
            if (workspace.name == QLatin1String("lumen-api")) {
                for (QObject *projects : projectLists)
                    QMetaObject::invokeMethod(projects, "setExpanded",
                        Q_ARG(QString, uuidText(workspace.id)), Q_ARG(bool, false));
            }
        }
        shoot(QStringLiteral("sidebar-selected-collapsed"));

        model.setSelectedSection(AppSection::imagine);
        shoot(QStringLiteral("sidebar-imagine"));

        model.setSelectedSection(AppSection::chat);
        shell.panels().setCommandPaletteVisible(true);
        shoot(QStringLiteral("palette-empty"));
        // A std::string is used because a loop over the bare literal would also run over its
        // closing zero character and send it as a sixth key. The keys go to the window and reach
        // whatever has the focus, which has to be the palette's search field.
        for (const char c : std::string("cache"))
            QTest::keyClick(g_window, c);
        shoot(QStringLiteral("palette-search"));
        // Nothing found: the sheet shrinks to its search bar and the note.
        for (const char c : std::string("zqxw"))
            QTest::keyClick(g_window, c);
        // The second word was typed behind the first, so the search is now for "cachezqxw".
        shoot(QStringLiteral("palette-no-matches"));
        shell.panels().setCommandPaletteVisible(false);
    }

    // Imagine: the install card while Grok Build is missing, the empty library, a gallery
    // of pictures and a video, and a generation at work.
    {
        using kestrove::model::ImagineKind;
        model.setSelectedSection(kestrove::model::AppSection::imagine);
        // Set by hand in this block: the card depends on the status in the model, and no program
        // is put at the path that the installed status names below.
        model.setInstallStatus(kestrove::model::GrokInstallStatus::missing());
        shoot(QStringLiteral("imagine-install"));

        model.setInstallStatus(kestrove::model::GrokInstallStatus::installed(
            QStringLiteral("/usr/local/bin/grok"), QStringLiteral("1.0.0")));
        model.setImagineItems({});
        shoot(QStringLiteral("imagine-empty"));

        // Pictures as the agent might have made them: a sky, a sun and a horizon each.
        const QString media = root + QStringLiteral("/Generated");
        QDir().mkpath(media);
        const auto paint = [&](int i) {
            // Size and colours come from the index alone, so the pictures are the same in each
            // run. The heights go round 720, 600 and 480 to give the gallery three shapes. For i =
            // 4 the height is 600, the sky starts at hue 348, the sun stands at 288 by 252 and the
            // ground begins at 408.
            QImage image(960, 720 - (i % 3) * 120, QImage::Format_RGB32);
            QLinearGradient sky(0, 0, 0, image.height());
            sky.setColorAt(0, QColor::fromHsv((200 + i * 37) % 360, 140, 90));
            sky.setColorAt(1, QColor::fromHsv((20 + i * 53) % 360, 170, 230));
            QPainter painter(&image);
            painter.fillRect(image.rect(), sky);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromHsv((40 + i * 29) % 360, 120, 255));
            painter.drawEllipse(
                QPointF(image.width() * (0.3 + 0.1 * (i % 4)), image.height() * 0.42), 90, 90);
            painter.setBrush(QColor::fromHsv((160 + i * 41) % 360, 150, 60));
            // Starts at 68 % of the height and is as tall as the whole picture, so it reaches past
            // the lower edge; the painter cuts off the rest.
            painter.drawRect(0, int(image.height() * 0.68), image.width(), image.height());
            // Ended by hand so that the painter has let go of the image before it is saved.
            painter.end();
            const QString path = media + QStringLiteral("/render-%1.png").arg(i);
            image.save(path);
            return path;
        };
        const QStringList prompts {
            QStringLiteral("A lighthouse at dusk, long exposure, the sea in soft blur"),
            QStringLiteral("Neon street market in the rain"),
            QStringLiteral("Slow pan across a desert at sunrise"),
            QStringLiteral("An isometric greenhouse full of ferns, warm morning light through the "
                           "glass panes"),
            QStringLiteral("A paper fox in a moonlit forest"),
            QStringLiteral("Aurora over a frozen lake")
        };
        QList<kestrove::model::ImagineItem> items;
        for (int i = 0; i < prompts.size(); ++i) {
            QString path;
            // The third item is the video, in line with its prompt about a slow pan. The file
            // holds a single word and no film, so its name is all that marks it as one. The file
            // object ends with this branch, which closes it before the import reads the path.
            if (i == 2) {
                path = media + QStringLiteral("/desert.mp4");
                QFile clip(path);
                clip.open(QIODevice::WriteOnly);
                clip.write("video");
            } else {
                path = paint(i);
            }
            // A file that can't be imported is left out, and the gallery is then one item shorter.
            if (auto item = kestrove::imagine::ImagineStore::importMedia(path, prompts.at(i))) {
                // The ages grow with the square of the index: 30, 1530, 6030, 13530, 24030 and
                // 37530 seconds. The first item is half a minute old and the last about ten and a
                // half hours, and no two share a time, so their order is settled.
                item->createdAt = QDateTime::currentDateTimeUtc().addSecs(-(i * i * 1500 + 30));
                items.append(*item);
            }
        }
        model.setImagineItems(items);
        shoot(QStringLiteral("imagine-grid"));

        model.setImagineState(kestrove::model::ConnectionState::working());
        model.setImagineProgress(QStringLiteral("Grok is generating an image…"));
        shoot(QStringLiteral("imagine-working"));
        // The states after these see the home as it was: no Grok Build, no library.
        model.setImagineState(kestrove::model::ConnectionState::idle());
        model.setImagineProgress(QString());
        model.setImagineItems({});
        model.setInstallStatus(kestrove::model::GrokInstallStatus::missing());
        model.setSelectedSection(kestrove::model::AppSection::chat);
    }
    // A scheduled check found a signed release: the banner offers it.
    fakeUpdater->findScheduledUpdate(QStringLiteral("2.0.0"));
    shoot(QStringLiteral("update-available"));
    // An error meanwhile: its banner lies below the update's.
    model.setErrorMessage(
        QStringLiteral("Codex could not start: the runtime exited before it answered."));
    shoot(QStringLiteral("banners-stacked"));
    model.setErrorMessage(std::nullopt);

    // "Check for Updates…" while a run is working asks first.
    if (const auto key = model.selectedKey()) {
        // The record goes into the selected thread, so the check for updates finds a run that is
        // still working. It is not ended afterwards.
        kestrove::model::RunRecord run;
        run.id = QUuid::createUuid();
        run.prompt = QStringLiteral("Add pagination to the routes");
        run.provider = kestrove::model::AgentProvider::codex;
        run.status = kestrove::model::RunRecordStatus::running;
        run.statusMessage = QStringLiteral("Working");
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.updatedAt = run.startedAt;
        model.updateThread(
            *key, [&](kestrove::model::ChatThread &thread) { thread.runs.append(run); });
    }
    // Calls the menu's command directly. The question it raises is answered with "not_now" below,
    // which leads to the postponed state.
    kestrove.menus().checkForUpdates();
    shoot(QStringLiteral("update-decision"));
    // The composer: the update question answered, then the prompt box in its states.
    shell.updateBanner().resolveUpdateDecision(QStringLiteral("not_now"));
    shoot(QStringLiteral("update-postponed"));
    QObject *composerView = g_window->findChild<QObject *>(QStringLiteral("chatComposer"));
    // The tour talks to the composer's controller through its property and method names alone. If
    // the view or its controller isn't found, the whole block of composer states is left out.
    QObject *composer
        = composerView ? composerView->property("controller").value<QObject *>() : nullptr;
    if (composer) {
        using kestrove::model::AppSection;
        // Kept so that the states can go to General and come back to the same project.
        const auto projectID = model.selectedWorkspaceID();
        if (const auto general = model.generalWorkspace())
            model.selectWorkspace(general->id);
        model.setSelectedSection(AppSection::chat);
        composer->setProperty(
            "text", QStringLiteral("Summarise what changed in this week's release notes"));
        shoot(QStringLiteral("composer-chat"));

        // Code, a turn working, two prompts waiting behind it.
        if (projectID)
            model.selectWorkspace(*projectID);
        model.setSelectedSection(AppSection::build);
        if (const auto key = model.selectedKey()) {
            model.updateThread(*key, [](kestrove::model::ChatThread &thread) {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                // Replaces the queue that was there, so the count in the picture is two. The
                // second prompt starts with a line break, which shows how a row treats text that
                // doesn't begin on its first line.
                thread.queuedPrompts = {
                    { QUuid::createUuid(),
                        QStringLiteral("Then add tests for the pagination cursor"), {}, now },
                    { QUuid::createUuid(),
                        QStringLiteral("\nUpdate the README with the new query parameters"), {},
                        now },
                };
            });
        }
        model.setConnectionState(kestrove::model::ConnectionState::working());
        // The draft from the chat state is removed, so the picture shows the working composer with
        // an empty box.
        composer->setProperty("text", QString());
        composer->setProperty("showQueue", true);
        shoot(QStringLiteral("composer-code-working-queue"));
        composer->setProperty("showQueue", false);
        model.setConnectionState(kestrove::model::ConnectionState::ready());

        // Back to Chat with a prompt waiting there: the queue chip follows the chips the
        // Chat section shows, not the places of the Code section's.
        if (const auto general = model.generalWorkspace())
            model.selectWorkspace(general->id);
        model.setSelectedSection(AppSection::chat);
        if (const auto key = model.selectedKey()) {
            model.updateThread(*key, [](kestrove::model::ChatThread &thread) {
                thread.queuedPrompts
                    = { { QUuid::createUuid(), QStringLiteral("And list the breaking changes"), {},
                        QDateTime::currentDateTimeUtc() } };
            });
        }
        shoot(QStringLiteral("composer-chat-after-code"));
        // The prompt was there for one picture. It is taken out before the tour returns to the
        // project, so it doesn't wait in General during the later states.
        if (const auto key = model.selectedKey())
            model.updateThread(
                *key, [](kestrove::model::ChatThread &thread) { thread.queuedPrompts.clear(); });
        if (projectID)
            model.selectWorkspace(*projectID);
        model.setSelectedSection(AppSection::build);

        // Pending attachments: a file inside the project, a folder and a picture.
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(QColor(QStringLiteral("#c6f432")));
        picture.save(project + QStringLiteral("/mockup.png"));
        // Two files inside the project, the project folder itself and the home's .config folder,
        // which lies outside the project. The picture has to be saved before this call so there is
        // a file to attach. The types in Q_ARG have to fit the method's parameter, since the call
        // is resolved by name at run time.
        QMetaObject::invokeMethod(composer, "addPaths",
            Q_ARG(QStringList,
                QStringList({ project + QStringLiteral("/server.ts"),
                    project + QStringLiteral("/mockup.png"), project,
                    root + QStringLiteral("/.config") })));
        composer->setProperty("text", QStringLiteral("Match the routes to this mockup"));
        shoot(QStringLiteral("composer-attachments"));

        // Stays open through the next picture, because the usage popover belongs to it. Both are
        // closed after that, the inner one first.
        composer->setProperty("showRunWith", true);
        shoot(QStringLiteral("run-with"));

        // Codex chosen, half its window used, one reset credit earned.
        model.setRoutingMode(kestrove::model::ProviderRoutingMode::codex);
        kestrove::model::ProviderUsage usage;
        usage.provider = kestrove::model::AgentProvider::codex;
        usage.primaryUsedPercent = 49.5;
        usage.secondaryUsedPercent = 18;
        // Counted from now, so the time left until the reset reads about the same whenever the
        // tour runs.
        usage.resetsAt = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
        usage.manualResetCredits = 1;
        model.setProviderUsage({ { kestrove::model::AgentProvider::codex, usage } });
        composer->setProperty("showUsage", true);
        shoot(QStringLiteral("usage-codex"));
        composer->setProperty("showUsage", false);
        composer->setProperty("showRunWith", false);

        // The choice is made through the composer's own method, the way that leads to a
        // confirmation. The routing page further down sets the same mode directly in the model,
        // where no question comes up.
        QMetaObject::invokeMethod(
            composer, "choosePermission", Q_ARG(QString, QStringLiteral("full_access")));
        shoot(QStringLiteral("full-access-confirm"));
    }
    fakeUpdater->replies.clear();

    // The settings window, with a signed-in Codex reporting its usage.
    const QString bin = root + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile codex(bin + QStringLiteral("/codex"));
    codex.open(QIODevice::WriteOnly);
    // A stand-alone script plays the signed-in program. It looks at its first argument only:
    // "--version" prints a version, "login" prints the signed-in line whatever follows it, and
    // anything else prints nothing and ends with 0.
    codex.write("#!/bin/sh\ncase \"$1\" in\n--version) echo 'codex-cli 0.50.0' ;;\n"
                "login) echo 'Logged in using ChatGPT' ;;\nesac\n");
    codex.close();
    // The script is closed and made executable before its folder comes first on the PATH below.
    // Until now no runtime was to be found there, which the earlier states rely on.
    codex.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    model.selectExecution(std::nullopt, std::nullopt);
    kestrove.openSettings();
    auto *settingsWindow = qobject_cast<QQuickWindow *>(kestrove.settingsWindow());
    // All pictures of the next part need this window, so the tour stops here without it.
    if (!settingsWindow)
        return 1;
    QObject *settings = settingsWindow->property("settings").value<QObject *>();
    // Switches the page by name through the property, as the window's own list would. A page may
    // need a turn of the event loop before its items can be looked up.
    const auto go = [&](const char *destination) {
        settings->setProperty("destination", QString::fromLatin1(destination));
    };
    shoot(QStringLiteral("settings-general"), settingsWindow);

    QMetaObject::invokeMethod(settings, "refreshAll");
    // Gives the refresh time to run the script and to bring in its answers. The usage is set after
    // this wait, so that a result still on its way doesn't replace it.
    QTest::qWait(1500);
    kestrove::model::ProviderUsage usage;
    usage.provider = kestrove::model::AgentProvider::codex;
    usage.primaryUsedPercent = 42;
    usage.secondaryUsedPercent = 99.5;
    usage.planType = QStringLiteral("plus");
    usage.resetsAt = QDateTime::currentDateTime().addSecs(3 * 3600);
    usage.manualResetCredits = 1;
    model.setProviderUsage({ { kestrove::model::AgentProvider::codex, usage } });
    go("providers");
    settings->setProperty("selectedProvider", QStringLiteral("codex"));
    shoot(QStringLiteral("settings-providers-codex"), settingsWindow);
    settings->setProperty("selectedProvider", QStringLiteral("local"));
    settings->setProperty("localRuntimeKind", QStringLiteral("lm_studio"));
    shoot(QStringLiteral("settings-providers-local"), settingsWindow);
    settings->setProperty("selectedProvider", QStringLiteral("tasklet"));
    settings->setProperty(
        "taskletWebhookURL", QStringLiteral("https://hooks.tasklet.example/in/7f3a"));
    shoot(QStringLiteral("settings-providers-tasklet"), settingsWindow);

    {
        using kestrove::model::AgentProvider;
        using State = kestrove::model::ExternalSessionDiscoveryState;
        // One report for each kind of answer: sessions available, a program that is missing, and
        // one that can just resume. The counts 1 and 4 show both the singular and the plural. The
        // reports are set by hand, and no session folder is searched.
        QMap<AgentProvider, kestrove::model::ExternalSessionDiscoveryReport> reports;
        reports.insert(AgentProvider::grok, { AgentProvider::grok, State::available(1) });
        reports.insert(AgentProvider::codex, { AgentProvider::codex, State::available(4) });
        reports.insert(AgentProvider::kimi,
            { AgentProvider::kimi,
                State::unavailable(QStringLiteral("Kimi Code is not installed.")) });
        reports.insert(AgentProvider::claude,
            { AgentProvider::claude,
                State::resumeOnly(QStringLiteral("Claude Code resumes sessions by id.")) });
        model.setExternalSessionImportEnabled(true);
        model.setExternalSessionReports(reports);
        model.setExternalSessionLastRefresh(QDateTime::currentDateTimeUtc().addSecs(-40));
        model.setExternalSessionLastImportedCount(3);
    }
    model.setRoutingMode(QStringLiteral("codex"));
    model.setPermissionMode(QStringLiteral("full_access"));
    go("routing");
    // The scroll view is found by name below, so the page has to exist first.
    QTest::qWait(200);
    // Scrolled to the session inbox and the approval cards.
    for (QObject *scroll :
        settingsWindow->findChildren<QObject *>(QStringLiteral("settingsPageScroll"))) {
        // The Flickable inside a scroll view is its contentItem. Its contentY counts in points
        // from the top of the page and isn't held within the page's limits when set from code, so
        // the number has to suit the page's height.
        if (auto *flickable = scroll->property("contentItem").value<QObject *>())
            flickable->setProperty("contentY", 560);
    }
    shoot(QStringLiteral("settings-routing"), settingsWindow);

    {
        kestrove::model::DiagnosticReport report
            = kestrove::model::DiagnosticReport::create(QDateTime::currentDateTimeUtc());
        // Adds one check to the report. A null remedy leaves the remediation unset, as for the
        // checks that passed. The texts are read as UTF-8 because some hold characters outside
        // ASCII, such as the dot in the Git line.
        const auto add = [&](const char *id, const char *title, const char *detail,
                             kestrove::model::DiagnosticStatus status, const char *remedy) {
            kestrove::model::DiagnosticCheck check;
            check.id = QString::fromLatin1(id);
            check.title = QString::fromUtf8(title);
            check.detail = QString::fromUtf8(detail);
            check.status = status;
            if (remedy)
                check.remediation = QString::fromUtf8(remedy);
            report.checks.append(check);
        };
        using kestrove::model::DiagnosticStatus;
        add("workspace", "Project", "lumen-api is selected.", DiagnosticStatus::passed, nullptr);
        add("git", "Git safety", "main · 3 changed files", DiagnosticStatus::passed, nullptr);
        add("grok", "Grok Build", "Not installed.", DiagnosticStatus::warning,
            "Install Grok Build from the Providers page.");
        add("relay", "Internet relay", "Could not reach the relay.", DiagnosticStatus::failed,
            "Check the network connection.");
        // Handed over once all checks are in, because the report is filled as a local value that
        // the page doesn't see.
        model.setDiagnosticReport(report);
    }
    go("doctor");
    shoot(QStringLiteral("settings-doctor"), settingsWindow);
    go("updates");
    shoot(QStringLiteral("settings-updates"), settingsWindow);

    // Remote Access: off, on (the states a paired phone and the relay would give), and with
    // the QR code shown.
    const auto scrollSettings = [&](double y) {
        // The scroll views are looked up at each call, since the page changes between calls. All
        // with this name are moved.
        for (QObject *scroll :
            settingsWindow->findChildren<QObject *>(QStringLiteral("settingsPageScroll"))) {
            if (auto *flickable = scroll->property("contentItem").value<QObject *>())
                flickable->setProperty("contentY", y);
        }
    };
    go("remote");
    shoot(QStringLiteral("settings-remote-off"), settingsWindow);
    // This starts the remote host for real, and its own state changes arrive during the wait. The
    // states for the picture are set after that, so they replace the real ones. The port and the
    // code shown are therefore display values.
    model.setRemoteEnabled(true);
    QTest::qWait(500);
    model.setRemoteHostState(kestrove::model::RemoteHostState::listening(43765));
    model.setRemoteRelayState(kestrove::model::RemoteRelayState::connected());
    model.setRemoteClientCount(1);
    model.setRemotePairingCode(QStringLiteral("7KQ4M2XD"));
    shoot(QStringLiteral("settings-remote-on"), settingsWindow);
    if (QObject *remotePage = settings->property("remoteAccessPage").value<QObject *>())
        QMetaObject::invokeMethod(remotePage, "showQRCode");
    scrollSettings(260);
    shoot(QStringLiteral("settings-remote-qr"), settingsWindow);
    // The host is turned off again, so it doesn't run behind the later states.
    model.setRemoteEnabled(false);

    // The Personal Gateway: off, on with keys and jobs, and a new key's secret.
    go("gateway");
    shoot(QStringLiteral("settings-gateway-off"), settingsWindow);
    // The model gives out an interface, while making and revealing keys belongs to the production
    // controller. With another implementation the states that need keys are left out.
    if (auto *gateway
        = dynamic_cast<kestrove::gateway::PersonalGatewayController *>(&model.personalGateway())) {
        // The gateway now listens on the port that was written to its configuration before the
        // application started. The pause lets it come up before the keys are made.
        gateway->setEnabled(true);
        QTest::qWait(500);
        gateway->createSiteKey(QStringLiteral("Docs site"), { project },
            { kestrove::model::AgentProvider::codex, kestrove::model::AgentProvider::local },
            kestrove::model::GrokPermissionMode::ask);
        gateway->createSiteKey(QStringLiteral("Release bot"), { project },
            { kestrove::model::AgentProvider::claude }, kestrove::model::GrokPermissionMode::auto_);
        // A newly made key is shown in full until this is cleared. It is cleared here so that the
        // next picture has the plain list of keys; the third key below is left revealed for its
        // own picture.
        gateway->setRevealedSiteKey(std::nullopt);
        go("general");
        go("gateway");
        scrollSettings(420);
        shoot(QStringLiteral("settings-gateway-keys"), settingsWindow);
        gateway->createSiteKey(QStringLiteral("Preview app"), { project },
            { kestrove::model::AgentProvider::grok }, kestrove::model::GrokPermissionMode::ask);
        scrollSettings(420);
        shoot(QStringLiteral("settings-gateway-new-key"), settingsWindow);
        gateway->setRevealedSiteKey(std::nullopt);
        gateway->setEnabled(false);
    }

    // Fleet & Automations: a registered Linux host and two recipes.
    model.fleet().addFleetHost(QStringLiteral("build-box"), kestrove::model::FleetPlatform::linux_,
        QStringLiteral("http://127.0.0.1:9"), QString());
    // The selection was cleared before the settings opened. The project is selected again, found
    // by its path, so that the recipes below are made with a project at hand.
    for (const auto &workspace : model.workspaces()) {
        if (workspace.path == project)
            model.selectWorkspace(workspace.id);
    }
    go("orchestration");
    // createRecipe takes its input from these form properties, so they are filled before each
    // call, and all three are set again for the second recipe.
    settings->setProperty("automationName", QStringLiteral("Nightly test sweep"));
    settings->setProperty(
        "automationPrompt", QStringLiteral("Run the test suite and summarise failures."));
    settings->setProperty("automationTrigger", QStringLiteral("daily"));
    QMetaObject::invokeMethod(settings, "createRecipe");
    settings->setProperty("automationName", QStringLiteral("Dependency review"));
    settings->setProperty("automationPrompt", QStringLiteral("List outdated dependencies."));
    settings->setProperty("automationTrigger", QStringLiteral("manual"));
    QMetaObject::invokeMethod(settings, "createRecipe");
    // The new rows have to be laid out first, because the scroll position below is worked out from
    // the height of the page's content.
    QTest::qWait(500);
    // The end of the page: the new host's row, the recipe form and both recipes.
    for (QObject *scroll :
        settingsWindow->findChildren<QObject *>(QStringLiteral("settingsPageScroll"))) {
        // The lowest position is the content's height less the visible height: 2000 points of
        // content in a view of 780 give 1220. A page shorter than its view would give a negative
        // number, which the 0 catches.
        if (auto *flickable = scroll->property("contentItem").value<QObject *>())
            flickable->setProperty("contentY",
                std::max(0.0,
                    flickable->property("contentHeight").toDouble()
                        - flickable->property("height").toDouble()));
    }
    shoot(QStringLiteral("settings-fleet"), settingsWindow);
    model.selectExecution(std::nullopt, std::nullopt);
    // The conversation pane, with a provider that can run.
    shell.updateBanner().resolveUpdateDecision(QStringLiteral("not_now"));
    auto &transcript = kestrove.transcript();
    // Replaces the test for a provider that can run, so the conversation shows its normal form
    // although no real agent is at hand. It stays this way until the install card is taken.
    transcript.setRunnableProbe([] { return true; });
    model.setConnectionState(kestrove::model::ConnectionState::idle());
    shell.panels().setInspectorVisible(false);
    // Builds an entry with a fixed id, which also names its row in the transcript. Title and
    // status are left empty for messages and given for tool calls. The remote task near the end of
    // the tour uses this helper as well.
    const auto chatEntry = [](const QString &id, kestrove::model::ChatEntryKind kind,
                               const QString &text, std::optional<QString> title = std::nullopt,
                               std::optional<QString> status = std::nullopt) {
        kestrove::model::ChatEntry e;
        e.id = id;
        e.kind = kind;
        e.text = text;
        e.title = std::move(title);
        e.status = std::move(status);
        e.provider = kestrove::model::AgentProvider::codex;
        e.createdAt = QDateTime::currentDateTimeUtc();
        return e;
    };
    // Replaces the entries of the selected thread and doesn't add to them, so each state starts
    // from its own list. Without a selected thread nothing happens. The inner function refers to
    // the list of the caller, so it relies on being run before updateThread returns.
    const auto setEntries = [&](const QList<kestrove::model::ChatEntry> &entries) {
        if (const auto key = model.selectedKey())
            model.updateThread(
                *key, [&](kestrove::model::ChatThread &thread) { thread.entries = entries; });
    };
    using Kind = kestrove::model::ChatEntryKind;

    // An empty conversation in each section.
    shell.navigation().newConversation();
    // The new conversation has no entries yet, so the section shows its empty form.
    model.setSelectedSection(kestrove::model::AppSection::build);
    shoot(QStringLiteral("empty-code"));
    if (const auto general = model.generalWorkspace())
        model.selectWorkspace(general->id);
    model.setSelectedSection(kestrove::model::AppSection::chat);
    shell.navigation().newConversation();
    shoot(QStringLiteral("empty-chat"));

    // A formatted answer.
    setEntries({ chatEntry(QStringLiteral("T-U1"), Kind::user,
                     QStringLiteral("How do I paginate the routes?")),
        chatEntry(QStringLiteral("T-A1"), Kind::assistant,
            QStringLiteral(
                "## Paginate with a cursor\n\nUse an **opaque cursor** instead of page "
                "numbers, so inserts never shift a page. See the "
                "[guide](https://example.com/pagination).\n\n"
                "1. Encode the last `id` of a page.\n2. Return it as `next`.\n"
                "- [x] Add the index\n- [ ] Update the client\n\n"
                "```ts\nconst page = await db.items.findMany({ take: 50, cursor });\n```\n\n"
                "| Field | Type |\n|---|---|\n| cursor | string |\n| take | number |\n\n"
                "> Keep the page size under 100.")) });
    // One message holds the forms the transcript has to draw: a heading, bold text, a link, a
    // numbered list, ticked and open boxes, a code block, a table and a quotation.
    shoot(QStringLiteral("answer"));

    // Tool calls folded into groups, one of them opened.
    model.addWorkspace(project);
    model.setSelectedSection(kestrove::model::AppSection::build);
    shell.navigation().newConversation();
    // The four tool calls stand side by side between the question and the answer, which is what
    // lets them fold together. Their statuses differ, with two completed, one failed and one in
    // progress, so the group has a mixed result to sum up.
    setEntries({ chatEntry(
                     QStringLiteral("G-U1"), Kind::user, QStringLiteral("Find why the tests fail")),
        chatEntry(QStringLiteral("G-T1"), Kind::tool, QStringLiteral("{\"command\":\"npm test\"}"),
            QStringLiteral("Run npm test"), QStringLiteral("completed")),
        chatEntry(QStringLiteral("G-T2"), Kind::tool,
            QStringLiteral("{\"command\":\"npm run lint\"}"), QStringLiteral("Run npm run lint"),
            QStringLiteral("completed")),
        chatEntry(QStringLiteral("G-T3"), Kind::tool,
            QStringLiteral("{\"command\":\"npm run build\"}"), QStringLiteral("Run npm run build"),
            QStringLiteral("failed")),
        chatEntry(QStringLiteral("G-T4"), Kind::tool,
            QStringLiteral("{\"path\":\"src/routes.ts\"}"), QStringLiteral("Read src/routes.ts"),
            QStringLiteral("in_progress")),
        chatEntry(QStringLiteral("G-A1"), Kind::assistant,
            QStringLiteral("The build fails in `routes.ts`: the handler returns before awaiting "
                           "the query.")) });
    // The rows are made while the event loop runs, so the group headers can't be found right after
    // the entries are set.
    QTest::qWait(200);
    for (QQuickItem *header :
        itemsNamed(g_window->contentItem(), QStringLiteral("toolGroupHeader")))
        header->setProperty("expanded", true);
    shoot(QStringLiteral("tool-groups"));

    // The agent at work, quiet for a while.
    if (const auto key = model.selectedKey()) {
        kestrove::model::RunRecord run;
        run.id = QUuid::createUuid();
        run.prompt = QStringLiteral("Find why the tests fail");
        run.provider = kestrove::model::AgentProvider::codex;
        run.status = kestrove::model::RunRecordStatus::running;
        // The run began 305 seconds ago, that is five minutes and five seconds, and last showed a
        // sign of life 150 seconds ago. Both are needed: one for the time at work, the other for
        // the two and a half minutes of quiet.
        run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-305);
        run.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-150);
        run.lastActivityAt = run.updatedAt;
        model.updateThread(
            *key, [&](kestrove::model::ChatThread &thread) { thread.runs.append(run); });
    }
    model.setActiveProvider(kestrove::model::AgentProvider::codex);
    // Stays working through the plan, the permission request and the long transcript, and goes
    // back to idle after the jump button's picture.
    model.setConnectionState(kestrove::model::ConnectionState::working());
    shoot(QStringLiteral("working-line"));

    // The agent's plan above the composer, opened.
    model.setPlan({ { QStringLiteral("p1"), QStringLiteral("Reproduce the failing build"),
                        QStringLiteral("completed"), QStringLiteral("high") },
        { QStringLiteral("p2"), QStringLiteral("Await the query in the handler"),
            QStringLiteral("in_progress"), QStringLiteral("high") },
        { QStringLiteral("p3"), QStringLiteral("Add a regression test"), QStringLiteral("pending"),
            QStringLiteral("medium") } });
    for (QQuickItem *plan : itemsNamed(g_window->contentItem(), QStringLiteral("planHeader")))
        plan->setProperty("expanded", true);
    shoot(QStringLiteral("plan-strip"));

    // A permission request.
    kestrove::model::PermissionRequest request;
    request.id = 1;
    request.title = QStringLiteral("Run a command in lumen-api");
    request.detail = QStringLiteral("npm install --save-dev vitest@1.6.0");
    // The parts of an option are its id, the words on the button and the kind of answer. The three
    // stand for a single permission, a lasting one and a refusal.
    request.options
        = { { QStringLiteral("once"), QStringLiteral("Allow once"), QStringLiteral("allow_once") },
              { QStringLiteral("always"), QStringLiteral("Always allow"),
                  QStringLiteral("allow_always") },
              { QStringLiteral("deny"), QStringLiteral("Reject"), QStringLiteral("reject_once") } };
    model.setPermissionRequest(request);
    shoot(QStringLiteral("permission-sheet"));
    // The request is dropped without choosing an option, so nothing is answered; the plan goes
    // with it.
    model.setPermissionRequest(std::nullopt);
    model.setPlan({});

    // A long transcript scrolled up: the jump button.
    {
        QList<kestrove::model::ChatEntry> entries;
        // 24 rounds make 48 entries, enough to reach well past the window. The ids count from 0
        // and the texts from 1, so "J-U0" reads "Step 1".
        for (int i = 0; i < 24; ++i) {
            entries.append(chatEntry(QStringLiteral("J-U%1").arg(i), Kind::user,
                QStringLiteral("Step %1: what next?").arg(i + 1)));
            entries.append(chatEntry(QStringLiteral("J-A%1").arg(i), Kind::assistant,
                QStringLiteral("Step %1 is done. The next one updates the **client** and runs the "
                               "tests again.")
                    .arg(i + 1)));
        }
        setEntries(entries);
    }
    // The list has to lay out the new rows before its content height means anything.
    QTest::qWait(300);
    for (QQuickItem *view :
        itemsNamed(g_window->contentItem(), QStringLiteral("transcriptListView"))) {
        // The lowest position is originY + contentHeight − height, and 600 points less lie far
        // enough above the end for the jump button to show. originY has to be counted in, because
        // a ListView moves its origin as it learns the rows' heights: with −200, 5000 and 600 the
        // end is at 4200 and the view goes to 3600.
        view->setProperty("contentY",
            view->property("originY").toDouble() + view->property("contentHeight").toDouble()
                - view->height() - 600);
    }
    shoot(QStringLiteral("jump-button"));
    model.setConnectionState(kestrove::model::ConnectionState::idle());

    // The inspector floating over a narrow pane.
    g_window->resize(1000, 720);
    // At a width of 1000 the pane has no room for the inspector beside the conversation, so it
    // lies over it. Panel and window size are both put back afterwards.
    shell.panels().setInspectorVisible(true);
    shoot(QStringLiteral("inspector-floating"));
    shell.panels().setInspectorVisible(false);
    g_window->resize(1180, 780);

    // No provider can run: the install card.
    transcript.setRunnableProbe([] { return false; });
    // The probe stays at false to the end of the tour; the states that follow show the tasks of a
    // remote host.
    shoot(QStringLiteral("install-card"));

    // The Remote section: pairing, then a second kestrove hosting on loopback.
    {
        auto &remote = kestrove.remote();
        // Tests first and then waits 50 ms, up to 300 times, so at most about 15 seconds. It
        // reports nothing when the time is up, and the picture is then taken of whatever the
        // window shows.
        const auto waitFor = [](const std::function<bool()> &done) {
            for (int i = 0; i < 300 && !done(); ++i)
                QTest::qWait(50);
        };
        model.setSelectedSection(kestrove::model::AppSection::remote);
        shoot(QStringLiteral("remote-pairing"));

        // The link names a host and nothing else that a pairing needs, so the attempt ends in the
        // failed state without a real host.
        remote.setPairingInput(QStringLiteral("kestrove://pair?host=studio.local"));
        remote.connect();
        waitFor([&] { return remote.connectionStateText() == u"failed"; });
        shoot(QStringLiteral("remote-pairing-failed"));
        // Connection and message are both cleared, so the real pairing below starts from a clean
        // page.
        remote.disconnect(true);
        remote.setErrorMessage(QString());

        using Host = kestrove::testing::PairedHost;
        Host host(QStringLiteral("Studio"));
        // The link that is used below has to carry the port, which isn't known until the host
        // listens.
        host.waitListening();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QUuid atlas = host.addProject(QStringLiteral("Atlas"));
        // The word "parser" is placed with the search picture in mind. It is in the titles of this
        // task and of the archived one, and in Beacon it appears just in a reply, so the search
        // has matches by title and by message. The release notes don't contain it.
        auto parser = Host::thread(QStringLiteral("Refactor the parser"),
            { QStringLiteral("Split the lexer out of the parser, keep the public API."),
                QStringLiteral("Done: the lexer lives in lexer.ts and the parser imports it.") },
            now.addSecs(-300));
        auto notes = Host::thread(QStringLiteral("Write release notes"), {}, now.addSecs(-900));
        notes.isPinned = true;
        auto old = Host::thread(QStringLiteral("Spike: streaming parser"),
            { QStringLiteral("Try a streaming parser.") }, now.addSecs(-86400 * 3));
        old.isArchived = true;
        host.setThreads(atlas, { parser, notes, old });
        const QUuid beacon = host.addProject(QStringLiteral("Beacon"));
        host.setThreads(beacon,
            { Host::thread(QStringLiteral("Fix the login page"),
                { QStringLiteral("The login button does nothing on Firefox."),
                    QStringLiteral("The parser of the form was bound twice; fixed.") },
                now.addSecs(-7200)) });
        host.addProject(QStringLiteral("project 2"));
        host.addProject(QStringLiteral("Project 10"));

        remote.setPairingInput(host.link());
        remote.connect();
        // The host's projects and threads were all set before connecting, so the first snapshot
        // already has them.
        waitFor([&] { return remote.hasSnapshot(); });
        QTest::qWait(200);
        auto *presenter = g_window->findChild<QObject *>(QStringLiteral("remoteSidebarPresenter"));
        if (presenter) {
            auto *projects = presenter->property("projects").value<QObject *>();
            const QString atlasID = kestrove::model::uuidText(atlas);
            // The project is opened and its archived tasks are shown, so the picture has the
            // pinned, the plain and the archived row together.
            QMetaObject::invokeMethod(
                projects, "setExpanded", Q_ARG(QString, atlasID), Q_ARG(bool, true));
            QMetaObject::invokeMethod(
                projects, "setShowArchived", Q_ARG(QString, atlasID), Q_ARG(bool, true));
        }
        remote.selectThread(kestrove::model::uuidText(parser.id), kestrove::model::uuidText(atlas));
        shoot(QStringLiteral("remote-sidebar"));

        if (presenter)
            presenter->setProperty("searchText", QStringLiteral("parser"));
        shoot(QStringLiteral("remote-sidebar-search"));
        if (presenter)
            presenter->setProperty("searchText", QString());

        // The host goes away while the client still wants its connection, which is what brings up
        // the reconnecting state. Ending it from the client's side would show the pairing page
        // instead.
        host.model().setRemoteEnabled(false);
        waitFor([&] { return !remote.isConnected(); });
        shoot(QStringLiteral("remote-sidebar-reconnecting"));
        // The client lets go before the host is destroyed at the end of this block.
        remote.disconnect(true);
    }
    // The remote composer over a scripted host on 127.0.0.1 that speaks the sealed protocol:
    // idle, working with a queue, with uploads, and its run-with and usage popovers.
    {
        using namespace kestrove::remote;
        RemoteHostServer::Options options;
        options.address = QHostAddress::LocalHost;
        RemoteHostServer host(options);
        // The same key goes to the host and into the pairing link below; with two different keys
        // the sides could not read each other's messages.
        const QByteArray key(32, '\x2a');
        // 0 also stands for not listening yet. The callback that fills it is set before the host
        // starts, so the change to listening isn't missed.
        quint16 port = 0;
        host.onStateChange = [&](const kestrove::model::RemoteHostState &state) {
            if (state.kind == kestrove::model::RemoteHostState::Kind::listening)
                port = state.port;
        };
        // Plays the part of a host that stores uploads, though nothing is written. Chunks count
        // from 0: of three, the one with index 2 is the last, as 2 + 1 = 3. An envelope without
        // index and count is taken as chunk 0 of 1 and so as a complete upload.
        host.onMessage = [&](const RemoteEnvelope &envelope) {
            // Each upload is stored when its last chunk arrives.
            if (envelope.type == u"attachment_chunk" && envelope.mediaID
                && envelope.chunkIndex.value_or(0) + 1 == envelope.chunkCount.value_or(1)) {
                RemoteEnvelope ready = RemoteEnvelope::make(QStringLiteral("attachment_ready"));
                // The id tells the client which of its uploads is ready, and the text gives the
                // path under which the host would keep the file.
                ready.mediaID = envelope.mediaID;
                ready.text
                    = QStringLiteral(".kestrove/uploads/") + envelope.fileName.value_or(QString());
                host.send(ready);
            }
        };
        // Given before the start, so there is a snapshot to send when the first client connects.
        host.update(hostSnapshot(false));
        // Port 0 leaves the choice to the system. The number comes back through onStateChange, and
        // the loop below keeps the event loop running until it does.
        host.start(key, 0);
        while (port == 0)
            QTest::qWait(20);
        MacRemoteModel &remote = kestrove.remote();
        remote.setPairingInput(RemoteHost::pairingURL(
            key, QStringLiteral("127.0.0.1"), port, QString(), QStringLiteral("Studio"))
                                   .toString(QUrl::FullyEncoded));
        remote.connect();
        // Waits up to 250 × 20 ms, five seconds, for both the snapshot and a selected task,
        // because the composer writes to the selected task.
        for (int i = 0; i < 250 && !(remote.hasSnapshot() && remote.selectedThreadID()); ++i)
            QTest::qWait(20);

        // The component uses the engine of the application's window. QML singletons belong to an
        // engine, so ShellState in the text below is the one with the application's remote and
        // model. An engine of its own, as the icon sheet has, would not do here.
        QQmlComponent component(qmlEngine(g_window));
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Kestrove.Controls
            import Kestrove.Remote
            import Kestrove.Shell
            Window {
                width: 900
                height: 620
                visible: true
                color: KestroveTheme.workspace
                RemoteComposer {
                    objectName: "remoteComposerUnderTour"
                    remote: ShellState.remote
                    appModel: ShellState.model
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 14
                }
            }
        )",
            QUrl(QStringLiteral("qrc:/remote-composer-tour.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        // A window that isn't exposed draws no frames, and shoot waits for one.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return 1;
        // The controller belongs to the composer in this window, so the pointer is good until
        // window.reset() below.
        auto *controller = window->findChild<QObject *>(QStringLiteral("remoteComposerUnderTour"))
                               ->property("controller")
                               .value<kestrove::ui::remote::RemoteComposerController *>();
        controller->setText(QStringLiteral("Add cursor pagination to /items"));
        shoot(QStringLiteral("remote-composer"), window.get());

        controller->setText(QString());
        host.update(hostSnapshot(true));
        // The update has to travel over the connection, so the client's own view of the host is
        // what ends the wait, after five seconds at the latest.
        for (int i = 0; i < 250 && !remote.isHostWorking(); ++i)
            QTest::qWait(20);
        for (QQuickItem *item :
            itemsNamed(window->contentItem(), QStringLiteral("queueDisclosure")))
            QMetaObject::invokeMethod(item, "clicked");
        shoot(QStringLiteral("remote-composer-working-queue"), window.get());

        // Back to the idle host before the uploads, with the same ids as before; the queue goes
        // with it.
        host.update(hostSnapshot(false));
        for (int i = 0; i < 250 && remote.isHostWorking(); ++i)
            QTest::qWait(20);
        const QString notes = root + QStringLiteral("/notes.md");
        const QString screen = root + QStringLiteral("/screen.png");
        // Both files get the same short line, also the one named as a picture, so the name is all
        // that tells them apart. Each file is closed at the end of its round, before the paths are
        // attached.
        for (const QString &path : { notes, screen }) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("attachment\n");
        }
        controller->setText(QStringLiteral("Compare the layout with this screenshot"));
        controller->addPaths({ notes, screen });
        // The draft can be sent after the uploads have been answered, which the host's
        // attachment_ready replies above do. Taken earlier, the picture would show them still
        // under way.
        for (int i = 0; i < 250 && !controller->canSubmit(); ++i)
            QTest::qWait(20);
        shoot(QStringLiteral("remote-composer-attachments"), window.get());
        // The attachments of the draft are kept in the remote model and the text in the
        // controller, so they are cleared in two places.
        remote.setDraftAttachments({});
        controller->setText(QString());

        controller->setProperty("showRunWith", true);
        shoot(QStringLiteral("remote-run-with"), window.get());
        // The usage popover opens while the run-with one is still open; they are closed in the
        // reverse order.
        controller->setProperty("showUsage", true);
        shoot(QStringLiteral("remote-usage"), window.get());
        controller->setProperty("showUsage", false);
        controller->setProperty("showRunWith", false);
        // The window goes first, so no composer is left to follow the model while it disconnects.
        window.reset();
        remote.disconnect(true);
        // The client still has writes to finish after it disconnects. They are waited for, so that
        // the next pairing doesn't meet them halfway.
        while (remote.storagePending())
            QTest::qWait(20);
    }

    // The Remote section's task screen, paired with a second kestrove hosting on loopback.
    {
        using kestrove::remote::MacRemoteModel;
        kestrove::testing::PairedHost paired;
        auto &host = paired.model();
        // The host's own first projects are removed to get the picture of a host that has none.
        host.setWorkspaces({});
        auto &remote = kestrove.remote();
        model.setSelectedSection(kestrove::model::AppSection::remote);
        // Sends the host's state and waits until the client's copy passes the check, for ten
        // seconds at most. The test runs on the client's side, so a pass means that the change has
        // made the whole trip. Checks that ignore the snapshot look at the client's own selection
        // instead. A timeout is printed and the tour goes on.
        const auto delivered
            = [&](const std::function<bool(const kestrove::remote::RemoteSnapshot &)> &check) {
                  paired.host().broadcastSnapshot();
                  if (!QTest::qWaitFor(
                          [&] { return remote.snapshot() && check(*remote.snapshot()); }, 10000))
                      std::fprintf(stderr, "the host's snapshot did not arrive\n");
              };
        // The host has to listen before its link is asked for. Trouble in these steps is reported
        // but doesn't end the tour.
        if (!paired.waitListening())
            std::fprintf(stderr, "the paired host did not listen\n");
        remote.setPairingInput(paired.link());
        remote.connect();
        if (!QTest::qWaitFor([&] { return remote.hasSnapshot(); }, 10000))
            std::fprintf(stderr, "the remote client did not pair\n");
        delivered([](const auto &s) { return s.workspaces.isEmpty(); });
        shoot(QStringLiteral("remote-empty-host"));

        // A host project with a worked task and an empty one.
        const QString hostProject = root + QStringLiteral("/Host/lumen-api");
        QDir().mkpath(hostProject);
        kestrove::model::Workspace workspace = kestrove::model::Workspace::create(hostProject);
        // Whatever thread a new project starts with is dropped, so the list holds just the two
        // tasks made below.
        workspace.threads.clear();
        kestrove::model::ChatThread task
            = kestrove::model::ChatThread::create(QStringLiteral("Add rate limiting to the API"));
        auto prompt = chatEntry(QStringLiteral("R-U1"), Kind::user,
            QStringLiteral(
                "Add rate limiting to the public routes. The logs from last night are attached."));
        kestrove::model::ChatAttachment log;
        log.id = QUuid::createUuid();
        log.kind = kestrove::model::ChatAttachmentKind::file;
        log.displayName = QStringLiteral("access.log");
        log.path = hostProject + QStringLiteral("/access.log");
        log.byteCount = 1500000;
        // A copy of the log with its own id, kind, name and path. The new id is what keeps the two
        // attachments apart; the byte count is carried over unchanged. Neither path needs a file,
        // as the entries are set by hand.
        kestrove::model::ChatAttachment folder = log;
        folder.id = QUuid::createUuid();
        folder.kind = kestrove::model::ChatAttachmentKind::directory;
        folder.displayName = QStringLiteral("routes");
        folder.path = hostProject + QStringLiteral("/routes");
        prompt.attachments = { log, folder };
        auto read
            = chatEntry(QStringLiteral("R-T1"), Kind::tool, QStringLiteral("cat routes/public.ts"));
        read.title = QStringLiteral("Read routes/public.ts");
        read.status = QStringLiteral("completed");
        auto answer = chatEntry(QStringLiteral("R-A1"), Kind::assistant,
            QStringLiteral("I added a **token bucket** in front of the public routes:\n\n- 60 "
                           "requests per minute per key\n- `429` with a `Retry-After` header when "
                           "the bucket is empty\n\nThe tests cover both paths."));
        answer.provider = kestrove::model::AgentProvider::codex;
        auto edit = chatEntry(QStringLiteral("R-T2"), Kind::tool, QStringLiteral("npm test"));
        edit.title = QStringLiteral("Run the tests");
        edit.status = QStringLiteral("in_progress");
        // The last call is still in progress and stands after the second prompt, so the task ends
        // on open work. The id R-U2 is used again below to find that prompt's row.
        task.entries = QList<kestrove::model::ChatEntry> { prompt, read, answer,
            chatEntry(QStringLiteral("R-U2"), Kind::user,
                QStringLiteral("Run the whole suite once more.")),
            edit };
        kestrove::model::ChatThread empty
            = kestrove::model::ChatThread::create(QStringLiteral("New task"));
        // Made a moment apart, the two would list in either order from one run to the next.
        empty.createdAt = task.createdAt.addSecs(-60);
        empty.updatedAt = empty.createdAt;
        workspace.threads = { task, empty };
        const auto workspaceID = workspace.id;
        const auto taskID = task.id;
        host.setWorkspaces({ workspace });
        host.selectThread(taskID, workspaceID);
        const QString remoteTask = kestrove::model::uuidText(taskID);
        // The client has to know the project before it can select a task in it, so this wait comes
        // before the selection.
        delivered([&](const auto &s) { return !s.workspaces.isEmpty(); });
        remote.selectThread(remoteTask, kestrove::model::uuidText(workspaceID));
        delivered([&](const auto &) { return remote.selectedThreadIDText() == remoteTask; });
        shoot(QStringLiteral("remote-task"));

        host.setConnectionState(kestrove::model::ConnectionState::working());
        delivered([](const auto &s) { return s.connectionStatus == QStringLiteral("working"); });
        shoot(QStringLiteral("remote-task-working"));
        host.setConnectionState(kestrove::model::ConnectionState::idle());
        // The end of the work has to reach the client as well, or the menu's picture would still
        // show a working task.
        delivered([](const auto &s) { return s.connectionStatus != QStringLiteral("working"); });

        // The actions menu of the task header.
        for (QQuickItem *button :
            itemsNamed(g_window->contentItem(), QStringLiteral("remoteTaskMenuButton")))
            QMetaObject::invokeMethod(button, "clicked");
        shoot(QStringLiteral("remote-task-menu"));
        for (QObject *menu : g_window->findChildren<QObject *>(QStringLiteral("remoteTaskMenu")))
            QMetaObject::invokeMethod(menu, "close");

        // Edit and branch on a prompt.
        for (QQuickItem *row :
            itemsNamed(g_window->contentItem(), QStringLiteral("messageRow_R-U2"))) {
            // The new text is in place before the row switches to editing. Editing is turned off
            // again after the picture and no branch is made.
            row->setProperty(
                "editedPrompt", QStringLiteral("Run the whole suite once more, with coverage."));
            row->setProperty("editing", true);
        }
        shoot(QStringLiteral("remote-edit-branch"));
        // Looked up a second time, because the list may have made its rows anew while the picture
        // was taken.
        for (QQuickItem *row :
            itemsNamed(g_window->contentItem(), QStringLiteral("messageRow_R-U2")))
            row->setProperty("editing", false);

        remote.setErrorMessage(MacRemoteModel::kHostErrorText);
        shoot(QStringLiteral("remote-error-banner"));
        remote.setErrorMessage({});

        remote.selectThread(
            kestrove::model::uuidText(empty.id), kestrove::model::uuidText(workspaceID));
        // The snapshot itself isn't looked at here; the wait ends when the client has the empty
        // task selected.
        delivered([&](const auto &) {
            return remote.selectedThreadIDText() == kestrove::model::uuidText(empty.id);
        });
        shoot(QStringLiteral("remote-empty-task"));
        remote.disconnect(true);
        // Pending writes are finished before main returns, because the fixture home they go to is
        // removed with it.
        while (remote.storagePending())
            QTest::qWait(20);
    }
    return 0;
}
