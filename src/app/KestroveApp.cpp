#include "app/KestroveApp.h"
#include "platform/FilePreview.h"

#include "engine/AppModel.h"
#include "fleet/FleetController.h"
#include "fleet/PairedHostClients.h"
#include "gateway/PersonalGatewayController.h"
#include "imagine/ImagineController.h"
#include "model/WorkspaceStore.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopTaskNotifications.h"
#include "platform/KeptAside.h"
#include "platform/MessageSpeechController.h"
#include "platform/UpdateInstaller.h"
#include "platform/UserDefaults.h"
#include "providers/ProviderSetup.h"
#include "remote/MacRemoteModel.h"
#include "remote/RemoteHost.h"
#include "ui/controls/DesktopHabits.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/controls/ShellIcons.h"
#include "ui/imagine/ImagineLibraryModel.h"
#include "ui/settings/AboutPresenter.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/settings/SettingsRules.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "ui/transcript/TranscriptState.h"
#include "updates/UpdateController.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <utility>

namespace kestrove::app {

namespace {

// The running program's collaborators: the model detects the installed runtimes, loads the
// Imagine library, opens the gateway and, when remote access is on, the remote host as it
// starts.
engine::AppModelEnvironment productionEnvironment()
{
    engine::AppModelEnvironment environment;
    environment.providerSetup = providers::ProviderSetup::factory();
    environment.imagine = imagine::ImagineController::factory();
    environment.personalGateway = gateway::PersonalGatewayController::factory();
    environment.remoteHost = remote::RemoteHost::factory();
    fleet::FleetOptions fleetOptions;
    fleetOptions.clientFactory = fleet::pairedHostClients();
    environment.fleet = fleet::FleetController::factory(fleetOptions);
    // Nothing the window's first frame does not show competes with it: the probes, the
    // Git child, the timers and the fleet start once that frame is drawn.
    environment.backgroundAfterFirstFrame = true;
    return environment;
}

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/qml/Main.qml"));
}

// The theme icons (name, side in points) the window's first frame shows on every start:
// the sidebar's actions and sections, the toolbar's and the prompt's buttons. The window
// test holds it to what that frame asks for; one the frame asks for and the list lacks is
// drawn when asked, as before.
QList<std::pair<QString, int>> firstFrameIcons()
{
    return {
        { QStringLiteral("kestrove-arrow-up"), 12 },
        { QStringLiteral("audio-input-microphone"), 11 },
        { QStringLiteral("list-add"), 11 },
        { QStringLiteral("configure"), 13 },
        { QStringLiteral("dialog-messages"), 12 },
        { QStringLiteral("code-context"), 12 },
        { QStringLiteral("kestrove-sparkles"), 12 },
        { QStringLiteral("system-search"), 12 },
        { QStringLiteral("document-edit"), 12 },
        { QStringLiteral("arrow-down"), 8 },
        { QStringLiteral("kestrove-ellipsis-circle"), 15 },
        { QStringLiteral("document-edit"), 15 },
        { QStringLiteral("system-search"), 15 },
        { QStringLiteral("sidebar-expand-left"), 15 },
        { QStringLiteral("arrow-right"), 9 },
    };
}

// The main window opens where and as large as the user left it, as the desktop's own
// windows do: its frame is stored when the program quits, under this key, as
// {"x", "y", "width", "height", "maximized"}.
const QString kWindowFrameKey = QStringLiteral("mainWindowFrame");
constexpr int kMinimumWidth = 640; // the window's own minimum size
constexpr int kMinimumHeight = 580;

// A size within the room a screen leaves, and never below the window's minimum.
QSize withinScreen(QSize size, const QScreen *screen)
{
    const QSize room = screen ? screen->availableSize() : size;
    return { std::max(kMinimumWidth, std::min(size.width(), room.width())),
        std::max(kMinimumHeight, std::min(size.height(), room.height())) };
}

// The initial properties that put the window back: on a first start, or for a stored frame
// that does not decode, the designed size within the screen (a small or zoomed screen leaves
// less room than it takes); the size alone when the place is on no screen any more (a screen
// unplugged); the size kept within the screen it opens on.
QVariantMap restoredFrame(const platform::UserDefaults &defaults)
{
    QVariantMap properties;
    const auto putSize = [&](QSize size, const QScreen *screen) {
        size = withinScreen(size, screen);
        properties.insert(QStringLiteral("width"), size.width());
        properties.insert(QStringLiteral("height"), size.height());
    };
    const QSize designed(KestroveApp::kDefaultWidth, KestroveApp::kDefaultHeight);
    const auto stored = defaults.value(kWindowFrameKey);
    if (!stored || !stored->isObject()) {
        putSize(designed, QGuiApplication::primaryScreen());
        return properties;
    }
    const QJsonObject frame = stored->toObject();
    const int width = frame.value(QStringLiteral("width")).toInt(0);
    const int height = frame.value(QStringLiteral("height")).toInt(0);
    if (width < kMinimumWidth || height < kMinimumHeight) {
        putSize(designed, QGuiApplication::primaryScreen());
        return properties;
    }
    const QPoint place(
        frame.value(QStringLiteral("x")).toInt(), frame.value(QStringLiteral("y")).toInt());
    QScreen *screen = QGuiApplication::screenAt(place + QPoint(width / 2, height / 2));
    if (screen) {
        properties.insert(QStringLiteral("x"), place.x());
        properties.insert(QStringLiteral("y"), place.y());
    } else {
        screen = QGuiApplication::primaryScreen();
    }
    putSize({ width, height }, screen);
    if (frame.value(QStringLiteral("maximized")).toBool())
        properties.insert(QStringLiteral("visibility"), QWindow::Maximized);
    return properties;
}

void storeFrame(platform::UserDefaults &defaults, const QQuickWindow &window)
{
    QJsonObject frame;
    const bool maximized = window.visibility() == QWindow::Maximized;
    const auto before = defaults.value(kWindowFrameKey);
    if (maximized && before && before->isObject()) {
        // A maximized window's size is the screen's: the size it returns to is kept.
        frame = before->toObject();
    } else {
        frame.insert(QStringLiteral("x"), window.x());
        frame.insert(QStringLiteral("y"), window.y());
        frame.insert(QStringLiteral("width"), window.width());
        frame.insert(QStringLiteral("height"), window.height());
    }
    frame.insert(QStringLiteral("maximized"), maximized);
    defaults.setValue(kWindowFrameKey, frame);
}

} // namespace

KestroveApp::KestroveApp(QObject *parent)
    : KestroveApp(productionEnvironment(), parent,
        std::make_unique<platform::UpdateInstaller>(platform::UpdateInstaller::Options {}))
{
}

KestroveApp::KestroveApp(std::unique_ptr<platform::UpdateFramework> updater, QObject *parent)
    : KestroveApp(productionEnvironment(), parent, std::move(updater))
{
}

KestroveApp::KestroveApp(engine::AppModelEnvironment environment, QObject *parent,
    std::unique_ptr<platform::UpdateFramework> updater)
    : QObject(parent)
{
    platform::UserDefaults *defaults
        = environment.defaults ? environment.defaults : &platform::UserDefaults::shared();
    // The stored list is read and decoded on a thread of its own while the window's views
    // load here (see below); the model takes it when it is built.
    if (!environment.storedList)
        environment.storedList = model::WorkspaceStore::readAhead(*defaults);

    // A plain engine, set up as QQmlApplicationEngine sets up its own, except for the file
    // selector: the program has no selector variants of its views or images, and the
    // selector searched its folders beside every address a view resolved, each icon's.
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // After the built-in modules, so only what they lack is looked for on disk.
    m_engine->setImportPathList(
        m_engine->importPathList() + platform::FilePreview::pluginImportPaths());
    connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
        &QCoreApplication::quit, Qt::QueuedConnection);
    connect(m_engine.get(), &QQmlEngine::exit, QCoreApplication::instance(),
        &QCoreApplication::exit, Qt::QueuedConnection);
    // Qt's own texts in the system's language.
    auto *qtTranslator = new QTranslator(this);
    if (qtTranslator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(".qm")))
        QCoreApplication::installTranslator(qtTranslator);
    else
        delete qtTranslator;
    // The window's views are loaded now, before the model is built. Their loading thread
    // needs this thread at some of the modules it imports (Qt's controls set up their
    // plugins here), so first the modules they import before the first frame are imported:
    // WindowModules.qml imports them and makes nothing (one it leaves out is imported when
    // the views reach it, the loading thread then waiting for this one). While the loading
    // thread starts on them, this one draws the window's first icons; then it waits for the
    // imports to finish, serving the loading thread meanwhile. Then the views compile on
    // the loading thread while this one builds the model and sets up the first frame's
    // fonts and Qt's accessibility bridge; start() waits for what is left and creates the
    // window. The stored list is read meanwhile on its own thread.
    {
        const QUrl modulesUrl(QStringLiteral("qrc:/qt/qml/Kestrove/qml/WindowModules.qml"));
        QQmlComponent modulesLoading(m_engine.get());
        modulesLoading.loadUrl(modulesUrl, QQmlComponent::Asynchronous);
        ui::controls::ShellIcons::drawAhead(firstFrameIcons(), qApp->devicePixelRatio());
        // Qt completes a load started asynchronously when a synchronous one asks for it.
        const QQmlComponent modules(m_engine.get(), modulesUrl);
    }
    m_mainLoading = std::make_unique<QQmlComponent>(m_engine.get());
    m_mainLoading->loadUrl(mainWindowUrl(), QQmlComponent::Asynchronous);

    // The order of creation is fixed: the model's start-up runs first.
    m_model = std::make_unique<engine::AppModel>(std::move(environment));
    // The saved pairing is read once the window is on screen (see firstFrameDrawn()).
    m_remote = std::make_unique<remote::MacRemoteModel>(
        true, remote::MacRemoteModel::SavedPairingRead::whenAsked);
    updates::UpdateController::Options updateOptions;
    updateOptions.framework = std::move(updater);
    updateOptions.defaults = defaults;
    m_updates = std::make_unique<updates::UpdateController>(std::move(updateOptions));
    m_speech = &platform::MessageSpeechController::shared();
    // A reading that could not be spoken says so where the window's errors show.
    connect(m_speech, &platform::MessageSpeechController::readingFailed, this,
        [this] { m_model->setErrorMessage(platform::MessageSpeechController::failureMessage()); });
    // So does a file, folder or message that the desktop turned down after taking it, and
    // stored data that no longer read and was set aside, the model's start-up included.
    const auto showError
        = [model = m_model.get()](const QString &message) { model->setErrorMessage(message); };
    platform::DesktopHandoff::setRefusalListener(showError);
    platform::KeptAside::setListener(showError);

    m_shell = std::make_unique<ui::shell::ShellState>(*m_model, *m_remote, *m_updates, *defaults);
    m_menus = std::make_unique<ui::shell::MenuCommands>(
        *m_model, m_shell->panels(), *m_remote, *m_updates, *m_speech);
    ui::shell::ShellState::setInstance(m_shell.get());
    ui::shell::MenuCommands::setInstance(m_menus.get());
    m_transcript
        = std::make_unique<ui::transcript::TranscriptState>(*m_model, m_shell->panels(), *m_speech);
    ui::transcript::TranscriptState::setInstance(m_transcript.get());
    // The library is made once, so opening the section builds no list.
    m_imagineLibrary = std::make_unique<ui::imagine::ImagineLibraryModel>(*m_model);
    ui::imagine::ImagineLibraryModel::setInstance(m_imagineLibrary.get());
    m_about = std::make_unique<ui::settings::AboutPresenter>(
        *m_model, ui::settings::AboutPresenter::thisBuild());
    connect(&m_shell->navigation(), &ui::shell::ShellNavigation::settingsRequested, this,
        &KestroveApp::openSettings);
    // The loading thread is still compiling the window's views. Each font's engine is
    // looked up in the system's fonts and set up the first time a text is measured in it,
    // on the thread that measures (Qt keeps the engines per thread): the first frame's
    // are set up now, as its first text in each would, instead of while the window is
    // created. The first of them also reads the font list (fontconfig's configuration and
    // every installed font), here rather than on a worker: the compile leaves this thread
    // the time, and a worker started earlier competed for the second core with the loading
    // thread (as that thread started, or while it imported) and kept it waiting.
    for (const QFont &font : firstFrameFonts())
        QFontMetricsF(font).height();
    // Qt sets up its accessibility bridge the first time anything asks whether assistive
    // technology is on, which the window's first item does as it is sized: on a desktop
    // that has one, the bridge connects to the session bus and asks it for the
    // accessibility service, this thread waiting. It is asked now, while the views still
    // compile.
    QAccessible::isActive();
}

KestroveApp::~KestroveApp()
{
    delete m_settingsWindow;
    delete m_settingsPresenter;
    delete m_mainWindow;
    m_pagesLoading.clear();
    m_engine.reset();
    if (m_notifications)
        platform::TaskNotifications::setShared(nullptr);
    platform::DesktopHandoff::setRefusalListener({});
    platform::KeptAside::setListener({});
    ui::shell::ShellState::setInstance(nullptr);
    ui::shell::MenuCommands::setInstance(nullptr);
    ui::transcript::TranscriptState::setInstance(nullptr);
    ui::imagine::ImagineLibraryModel::setInstance(nullptr);
}

bool KestroveApp::start()
{
    // The views the constructor loaded (or loaded anew, when that failed).
    QQmlComponent component(m_engine.get(), mainWindowUrl());
    m_mainLoading.reset();
    // The views load their pages by address as the window is created, this thread waiting
    // for each one's types. The loading thread is idle once the views are compiled, so the
    // pages' types load there now while this thread creates the window up to them.
    for (const QUrl &page : firstFramePages()) {
        m_pagesLoading.push_back(std::make_unique<QQmlComponent>(m_engine.get()));
        m_pagesLoading.back()->loadUrl(page, QQmlComponent::Asynchronous);
    }
    QVariantMap properties = restoredFrame(m_model->defaults());
    properties.insert(QStringLiteral("app"), QVariant::fromValue<QObject *>(this));
    m_mainWindow = component.createWithInitialProperties(properties);
    if (!m_mainWindow) {
        qWarning() << component.errors();
        firstFrameDrawn();
        return false;
    }
    startBackgroundWorkAfterFirstFrame();
    // Work the views hand to the engine to build in the background is built between the
    // window's frames.
    if (auto *window = qobject_cast<QQuickWindow *>(m_mainWindow)) {
        m_engine->setIncubationController(window->incubationController());
        ui::controls::DesktopHabits::install(window);
        // Keys never go nowhere: when the item that held them is gone (a row a menu of its
        // own removed, a view a section change replaced), the section's prompt takes them.
        connect(window, &QQuickWindow::activeFocusItemChanged, this, [this, window] {
            const auto lost = [window] {
                QQuickItem *focused = window->activeFocusItem();
                return !focused || focused == window->contentItem();
            };
            if (!lost())
                return;
            // Looked at again once the change that dropped them is over: a closing popup
            // hands them on in steps.
            QTimer::singleShot(0, this, [this, window = QPointer<QQuickWindow>(window), lost] {
                if (window && lost())
                    Q_EMIT m_model->focusComposerRequested();
            });
        });
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window,
            [this, window] { storeFrame(m_model->defaults(), *window); });
    }
    // The update gate is armed once the window is up, so a check never runs before the
    // user's work is on screen.
    QMetaObject::invokeMethod(
        this, [this] { m_model->configureUpdates(*m_updates); }, Qt::QueuedConnection);
    return true;
}

void KestroveApp::startBackgroundWorkAfterFirstFrame()
{
    // The model waits for this only when its environment says so; otherwise it has started
    // already and the call does nothing.
    auto *window = qobject_cast<QQuickWindow *>(m_mainWindow);
    if (!window) {
        firstFrameDrawn();
        return;
    }
    // Once the first frame is on screen, from the event loop, so the frame's own work
    // (another window's, a test's) is over first. A window that is never drawn (started
    // minimized on a desktop that shows nothing of it) starts the work all the same.
    auto *limit = new QTimer(this);
    limit->setSingleShot(true);
    const auto start = [this, limit = QPointer<QTimer>(limit)] {
        if (limit) {
            limit->stop();
            limit->deleteLater();
        }
        firstFrameDrawn();
    };
    connect(limit, &QTimer::timeout, this, start);
    connect(window, &QQuickWindow::frameSwapped, this, start,
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    limit->start(kBackgroundStartLimitMs);
}

void KestroveApp::firstFrameDrawn()
{
    if (std::exchange(m_firstFrameDrawn, true))
        return;
    m_model->startBackgroundWork();
    ui::controls::ShellIcons::forgetDrawnAhead();
    // The window holds its pages now.
    m_pagesLoading.clear();
    // The paired computer's link, from the Secret Service (the session bus).
    m_remote->loadSavedPairing();
    // Work asked for while this runs waits its turn behind it.
    for (std::size_t i = 0; i < m_afterFirstFrame.size(); ++i) {
        std::function<void()> work = std::move(m_afterFirstFrame[i]);
        work();
    }
    m_afterFirstFrame.clear();
}

void KestroveApp::afterFirstFrame(std::function<void()> work)
{
    if (!work)
        return;
    if (m_firstFrameDrawn && m_afterFirstFrame.empty()) {
        work();
        return;
    }
    m_afterFirstFrame.push_back(std::move(work));
}

QList<QFont> KestroveApp::firstFrameFonts()
{
    const auto font = [](int pixelSize, QFont::Weight weight, const QString &family = {}) {
        QFont font;
        if (!family.isEmpty())
            font.setFamily(family);
        font.setPixelSize(pixelSize);
        font.setWeight(weight);
        return font;
    };
    using Theme = ui::controls::KestroveTheme;
    const QString monospace = QStringLiteral("monospace");
    return {
        // The application's own: a control's text is laid out in it once, before the
        // control's font reaches it.
        QFont(),
        font(Theme::fontCaption(), QFont::Normal),
        font(Theme::fontCaption(), QFont::Medium),
        font(Theme::fontCaption(), QFont::DemiBold),
        font(Theme::fontBody(), QFont::Medium),
        font(Theme::fontBody(), QFont::DemiBold),
        font(Theme::fontCallout(), QFont::Normal),
        font(Theme::fontCallout(), QFont::DemiBold),
        font(Theme::fontDisplay(), QFont::DemiBold),
        font(Theme::fontCaption(), QFont::DemiBold, monospace),
        font(Theme::fontBody(), QFont::Normal, monospace),
    };
}

QList<QUrl> KestroveApp::firstFramePages() const
{
    // The pages are files beside the shell's views, which load them by these addresses.
    const QUrl shell(QStringLiteral("qrc:/qt/qml/Kestrove/Shell/"));
    const QUrl detail = m_shell->navigation().detailPage();
    if (detail != QUrl(QStringLiteral("ConversationView.qml")))
        return { shell.resolved(detail) };
    return { shell.resolved(detail), shell.resolved(m_transcript->transcriptPage()) };
}

ui::settings::AboutPresenter *KestroveApp::about() const
{
    return m_about.get();
}

QObject *KestroveApp::mainWindow() const
{
    return m_mainWindow;
}

QObject *KestroveApp::settingsWindow() const
{
    return m_settingsWindow;
}

void KestroveApp::attachNotifications(
    std::shared_ptr<platform::DesktopTaskNotifications> notifications)
{
    m_notifications = std::move(notifications);
    if (!m_notifications)
        return;
    connect(m_notifications.get(), &platform::DesktopTaskNotifications::opened, this,
        &KestroveApp::openTaskNotification);
    platform::TaskNotifications::setShared(m_notifications);
}

void KestroveApp::openSettings()
{
    auto *window = qobject_cast<QQuickWindow *>(m_settingsWindow);
    if (window && window->isVisible()) {
        window->raise();
        window->requestActivate();
        return;
    }
    // Each opening is a new settings view: it starts on General with fresh view state.
    delete m_settingsWindow;
    m_settingsWindow = nullptr;
    delete m_settingsPresenter;
    ui::settings::SettingsPresenter::Options options;
    options.shortVersion = QCoreApplication::applicationVersion();
    options.build = ui::settings::rules::buildNumber();
    // The pages drive the real gateway and fleet the model was built with.
    options.gateway
        = dynamic_cast<gateway::PersonalGatewayController *>(&m_model->personalGateway());
    options.fleet = &m_model->fleet();
    m_settingsPresenter = new ui::settings::SettingsPresenter(
        *m_model, *m_updates, m_model->defaults(), std::move(options), this);
    QQmlComponent component(
        m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Kestrove/Settings/SettingsWindow.qml")));
    m_settingsWindow = component.createWithInitialProperties(
        { { QStringLiteral("settings"), QVariant::fromValue<QObject *>(m_settingsPresenter) } });
    if (!m_settingsWindow) {
        qWarning() << component.errors();
        return;
    }
    if ((window = qobject_cast<QQuickWindow *>(m_settingsWindow))) {
        ui::controls::DesktopHabits::install(window);
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void KestroveApp::openURLs(const QStringList &urls)
{
    for (const QString &url : urls)
        m_shell->remoteLink().openURL(url);
    raiseMainWindow();
}

void KestroveApp::raiseMainWindow()
{
    if (auto *window = qobject_cast<QQuickWindow *>(m_mainWindow)) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void KestroveApp::openTaskNotification(const QVariantMap &userInfo)
{
    raiseMainWindow();
    Q_EMIT kestroveTaskNotificationOpened(userInfo);
    m_shell->navigation().openTaskNotification(userInfo);
}

} // namespace kestrove::app
