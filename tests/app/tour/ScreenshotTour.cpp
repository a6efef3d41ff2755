// Renders named states of the real application offscreen into <output>/<state>.png.
// Runs in a fixture home of its own; nothing of the user's is read or written.
#include "../FakeUpdateFramework.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "platform/SecretStore.h"
#include "ui/shell/ShellIcons.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "ui/inspector/InspectorState.h"
#include "engine/CheckpointOperations.h"
#include "engine/ProjectContextOperations.h"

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

    // The task inspector beside the conversation, on each of its tabs.
    {
        using kestrove::model::InspectorTab;
        auto *panel = g_window->findChild<QObject *>(QStringLiteral("taskContextPanel"));
        auto *inspector = panel ? qobject_cast<kestrove::ui::inspector::InspectorState *>(
                                      panel->property("inspector").value<QObject *>())
                                : nullptr;
        model.projectContextOperations().setProjectInstructions(
            QStringLiteral("Keep the public routes backwards compatible. Prefer small, reviewed commits."),
            std::nullopt);
        if (inspector)
            inspector->panelShown();
        model.setPlan({ { QStringLiteral("p1"), QStringLiteral("Read the route handlers"),
                            QStringLiteral("completed"), {} },
            { QStringLiteral("p2"), QStringLiteral("Add cursor pagination to /items"),
                QStringLiteral("in_progress"), {} },
            { QStringLiteral("p3"), QStringLiteral("Cover the new query parameters with tests"),
                QStringLiteral("pending"), {} } });
        model.setInspectorTab(InspectorTab::context);
        shoot(QStringLiteral("inspector-context"));

        // A checkpoint, an edited file and the review canvas.
        QSignalSpy safety(&model, &kestrove::engine::AppModel::taskSafetyWorkingChanged);
        model.checkpoints().createCheckpoint(QStringLiteral("Manual checkpoint"));
        while (model.taskSafetyWorking() && safety.wait(10000)) { }
        QFile readme(project + QStringLiteral("/README.md"));
        readme.open(QIODevice::WriteOnly);
        readme.write("# lumen-api\n\nPaginated item routes with cursor tokens.\n");
        readme.close();
        model.refreshGitSnapshot();
        while (model.gitRefreshing() && snapshot.wait(5000)) { }
        model.setInspectorTab(InspectorTab::changes);
        shoot(QStringLiteral("inspector-changes"));

        if (inspector && !model.selectedThread()->checkpoints.isEmpty()) {
            inspector->requestRestore(
                model.selectedThread()->checkpoints.first().id.toString(QUuid::WithoutBraces));
            shoot(QStringLiteral("restore-confirmation"));
            inspector->cancelRestore();
        }

        // Work in the background: a running turn, a queue and recent tool calls.
        model.updateActiveThread([&](kestrove::model::ChatThread &thread) {
            thread.queuedPrompts.append({ QUuid::createUuid(),
                QStringLiteral("Then document the cursor format in README.md"), {}, {} });
            thread.queuedPrompts.append({ QUuid::createUuid(),
                QStringLiteral("Run the integration tests"), {}, {} });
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
        model.setActiveProvider(kestrove::model::AgentProvider::codex);
        model.setConnectionState(kestrove::model::ConnectionState::working());
        model.setInspectorTab(InspectorTab::background);
        shoot(QStringLiteral("inspector-background"));
        model.setConnectionState(kestrove::model::ConnectionState::idle());
        model.setActiveProvider(std::nullopt);
        model.setPlan({});

        model.setInspectorTab(InspectorTab::artifacts);
        shoot(QStringLiteral("inspector-artifacts"));
        if (inspector)
            inspector->selectPreview(project + QStringLiteral("/README.md"));
        model.setInspectorTab(InspectorTab::preview);
        shoot(QStringLiteral("inspector-preview"));

        if (inspector) {
            inspector->setShowCompare(true);
            shoot(QStringLiteral("compare-sheet"));
            inspector->setShowCompare(false);
        }
        model.setInspectorTab(InspectorTab::context);
    }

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
