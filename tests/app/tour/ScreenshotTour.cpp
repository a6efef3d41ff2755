// Renders named states of the real application offscreen into <output>/<state>.png.
// Runs in a fixture home of its own; nothing of the user's is read or written.
#include "../FakeUpdateFramework.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/ThreadManagement.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "ui/shell/ShellIcons.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KestrovePlugin)

namespace {

QQuickWindow *g_window = nullptr;
QString g_output;

// Lets bindings, layouts and the short transitions settle, then takes a frame.
void shoot(const QString &state)
{
    QTest::qWait(400);
    g_window->requestUpdate();
    QSignalSpy frame(g_window, &QQuickWindow::frameSwapped);
    frame.wait(2000);
    const QImage image = g_window->grabWindow();
    const QString path = g_output + QLatin1Char('/') + state + QStringLiteral(".png");
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QString makeProject(const QString &home)
{
    const QString folder = home + QStringLiteral("/Projects/lumen-api");
    QDir().mkpath(folder);
    QFile readme(folder + QStringLiteral("/README.md"));
    readme.open(QIODevice::WriteOnly);
    readme.write("# lumen-api\n");
    readme.close();
    git(folder,
        { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
            QStringLiteral("main") });
    git(folder, { QStringLiteral("add"), QStringLiteral(".") });
    git(folder,
        { QStringLiteral("-c"), QStringLiteral("user.name=Tour"), QStringLiteral("-c"),
            QStringLiteral("user.email=tour@example.invalid"), QStringLiteral("commit"),
            QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start") });
    for (const char *name : { "server.ts", "routes.ts", "schema.sql" }) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write("// work in progress\n");
    }
    return folder;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8());
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No agent runtime is found from this home: the tour shows the window, not a run.
    qputenv("PATH", "/usr/bin:/bin");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("kestrove"));
    QGuiApplication::setOrganizationName(QStringLiteral("kestrove"));
    kestrove::ui::shell::ShellIcons::installTheme();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    g_output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_output);

    // The user's keyring stays out of the tour.
    kestrove::platform::SecretStore::setShared(
        std::make_shared<kestrove::platform::MemorySecretStore>());
    // Updates come from a fake updater: the tour never reads a feed.
    auto updater = std::make_unique<FakeUpdateFramework>();
    FakeUpdateFramework *fakeUpdater = updater.get();
    kestrove::app::KestroveApp kestrove(std::move(updater));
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
    QSignalSpy snapshot(&model, &kestrove::engine::AppModel::gitSnapshotChanged);
    model.addWorkspace(project);
    model.setSelectedSection(kestrove::model::AppSection::build);
    while (!model.gitSnapshot().isRepository && snapshot.wait(5000)) { }
    shoot(QStringLiteral("code-project"));

    // The error banner.
    model.setErrorMessage(
        QStringLiteral("Codex could not start: the runtime exited before it answered."));
    shoot(QStringLiteral("error-banner"));
    model.setErrorMessage(std::nullopt);

    // A narrow window with the sliding sidebar open.
    g_window->resize(700, 700);
    QTest::qWait(100);
    shell.toggleSidebar();
    shoot(QStringLiteral("compact-sidebar"));
    shell.closeCompactSidebar();
    g_window->resize(1180, 780);

    // Text size 150 %.
    model.setInterfaceScale(1.5);
    shoot(QStringLiteral("zoom-150"));
    model.setInterfaceScale(1.0);

    // The program's own menu, opened.
    if (auto *menu = g_window->findChild<QObject *>(QStringLiteral("kestroveMenu"))) {
        QMetaObject::invokeMethod(menu, "open");
    }
    shoot(QStringLiteral("menu-kestrove"));
    if (auto *menu = g_window->findChild<QObject *>(QStringLiteral("kestroveMenu")))
        QMetaObject::invokeMethod(menu, "close");

    // The sidebar and the command palette over a lived-in history.
    {
        using namespace kestrove::model;
        const QDateTime now = QDateTime::currentDateTime();
        auto entryOf = [&](ChatEntryKind kind, const QString &text, const QDateTime &at) {
            ChatEntry entry;
            entry.id = uuidText(newUuid());
            entry.kind = kind;
            entry.text = text;
            entry.createdAt = at;
            return entry;
        };
        auto threadOf = [&](const QString &title, int hoursAgo, std::optional<AgentProvider> provider) {
            ChatThread thread = ChatThread::create(title);
            thread.updatedAt = now.addSecs(-hoursAgo * 3600);
            thread.lastProvider = provider;
            thread.entries = QList<ChatEntry> {
                entryOf(ChatEntryKind::user, QStringLiteral("Why does the cache return stale values after a deploy?"), thread.updatedAt),
                entryOf(ChatEntryKind::assistant, QStringLiteral("The cache key ignores the build id, so entries written by the old release are still read after the deploy. Add the build id to the key."), thread.updatedAt),
            };
            return thread;
        };
        QList<Workspace> list = model.workspaces();
        for (Workspace &workspace : list) {
            if (!model.isGeneralWorkspace(workspace))
                continue;
            ChatThread pinned = threadOf(QStringLiteral("Weekly planning notes"), 30, AgentProvider::claude);
            pinned.isPinned = true;
            ChatThread running = threadOf(QStringLiteral("Stale cache after deploy"), 0, AgentProvider::codex);
            RunRecord run;
            run.id = newUuid();
            run.prompt = QStringLiteral("Find the stale cache");
            run.provider = AgentProvider::codex;
            run.status = RunRecordStatus::running;
            run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-95);
            run.updatedAt = QDateTime::currentDateTimeUtc();
            running.runs.append(run);
            ChatThread queued = threadOf(QStringLiteral("Release checklist"), 2, AgentProvider::grok);
            queued.queuedPrompts.append(QueuedPrompt { newUuid(), QStringLiteral("Then tag it"), {}, now });
            ChatThread archived = threadOf(QStringLiteral("Old migration thread"), 400, std::nullopt);
            archived.isArchived = true;
            workspace.threads = { running, queued, pinned,
                threadOf(QStringLiteral("Trip ideas for March"), 26, AgentProvider::kimi),
                threadOf(QStringLiteral("Explain the flaky CI job"), 80, AgentProvider::glm),
                threadOf(QStringLiteral("Recipe for focaccia"), 300, std::nullopt), archived };
            model.selectThread(workspace.threads.at(1).id, workspace.id);
        }
        model.setWorkspaces(std::move(list));
        model.setSelectedSection(AppSection::chat);
        shoot(QStringLiteral("sidebar-chat"));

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
        QTest::qWait(100);
        const auto projectLists = g_window->findChildren<QObject *>(QStringLiteral("projectList"));
        for (const Workspace &workspace : model.workspaces()) {
            if (workspace.name == QLatin1String("lumen-api")) {
                for (QObject *projects : projectLists)
                    QMetaObject::invokeMethod(projects, "setExpanded", Q_ARG(QString, uuidText(workspace.id)), Q_ARG(bool, true));
            }
        }
        shoot(QStringLiteral("sidebar-code"));

        model.setSelectedSection(AppSection::imagine);
        shoot(QStringLiteral("sidebar-imagine"));

        model.setSelectedSection(AppSection::chat);
        model.setCommandPaletteVisible(true);
        shoot(QStringLiteral("palette-empty"));
        for (const char c : std::string("cache"))
            QTest::keyClick(g_window, c);
        shoot(QStringLiteral("palette-search"));
        model.setCommandPaletteVisible(false);
    }

    // A scheduled check found a signed release: the banner offers it.
    fakeUpdater->findScheduledUpdate(QStringLiteral("2.0.0"));
    shoot(QStringLiteral("update-available"));

    // "Check for Updates…" while a run is working asks first.
    if (const auto key = model.selectedKey()) {
        kestrove::model::RunRecord run;
        run.id = QUuid::createUuid();
        run.prompt = QStringLiteral("Add pagination to the routes");
        run.provider = kestrove::model::AgentProvider::codex;
        run.status = kestrove::model::RunRecordStatus::running;
        run.statusMessage = QStringLiteral("Working");
        run.startedAt = QDateTime::currentDateTimeUtc();
        run.updatedAt = run.startedAt;
        model.updateThread(*key, [&](kestrove::model::ChatThread &thread) { thread.runs.append(run); });
    }
    kestrove.menus().checkForUpdates();
    shoot(QStringLiteral("update-decision"));
    return 0;
}
