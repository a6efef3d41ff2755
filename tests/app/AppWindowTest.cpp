#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "engine/SettingsKeys.h"
#include "fleet/FleetController.h"
#include "model/OrchestrationStore.h"
#include "platform/AppPaths.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopTaskNotifications.h"
#include "platform/DesktopWords.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "remote/wire/RemoteCrypto.h"
#include "support/FocusSupport.h"
#include "support/TestSupport.h"
#include "ui/controls/ShellIcons.h"
#include "ui/settings/AboutPresenter.h"
#include "ui/settings/SettingsRules.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QPluginLoader>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <unistd.h>

using kestrove::app::KestroveApp;
using kestrove::model::AppSection;

namespace {

class AppWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        // No test reads a real update feed.
        auto updater = std::make_unique<FakeUpdateFramework>();
        m_updater = updater.get();
        m_app = std::make_unique<KestroveApp>(std::move(updater));
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        m_app.reset();
        // Background work may still hand a Secret Service call to this thread: keep the
        // loop turning while it ends.
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
    }

    // Items made by repeaters and loaders are reached through the visual tree.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    template <typename T = QQuickItem> T *find(const QString &name) const
    {
        if (T *found = m_window->findChild<T *>(name))
            return found;
        return qobject_cast<T *>(findItem(m_window->contentItem(), name));
    }

    // Alt+H opens the Help menu on its first row, and Return there opens About.
    void openAbout(QObject *&dialog)
    {
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        auto *help = find<QObject>(QStringLiteral("helpMenu"));
        ASSERT_NE(help, nullptr);
        QTest::keyClick(m_window, Qt::Key_H, Qt::AltModifier);
        ASSERT_TRUE(
            kestrove::testing::waitUntil([&] { return help->property("opened").toBool(); }));
        EXPECT_EQ(help->property("currentIndex").toInt(), 0);
        QTest::keyClick(m_window, Qt::Key_Return);
        ASSERT_TRUE(kestrove::testing::waitUntil([&] {
            dialog = find<QObject>(QStringLiteral("aboutDialog"));
            return dialog && dialog->property("opened").toBool();
        }));
    }

    QString text(const QString &name) const
    {
        auto *item = find<QObject>(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }

    std::unique_ptr<KestroveApp> m_app;
    QQuickWindow *m_window = nullptr;
    FakeUpdateFramework *m_updater = nullptr;
};

// The window's items, seen or not, and what a window test asks of them at a size.
class WindowLook
{
public:
    explicit WindowLook(QQuickWindow *window)
        : m_window(window)
    {
    }
    static void collect(QQuickItem *item, QList<QQuickItem *> &out)
    {
        out.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, out);
    }
    QList<QQuickItem *> items() const
    {
        QList<QQuickItem *> all;
        collect(m_window->contentItem(), all);
        return all;
    }
    QQuickItem *find(const QString &name) const
    {
        for (QQuickItem *item : items()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }
    // Seen: shown, not faded out, with some part inside the window.
    bool seen(QQuickItem *item) const
    {
        if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return false;
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            if (up->opacity() <= 0.01)
                return false;
        }
        return drawn(item).intersects(QRectF(QPointF(0, 0), m_window->size()));
    }
    static QRectF drawn(QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    bool settle() { return QQuickTest::qWaitForPolish(m_window, 30000); }
    // The texts that show cut ("…" or lines left out), by what they say.
    QStringList cutTexts() const
    {
        QStringList cut;
        for (QQuickItem *item : items()) {
            if (!item->inherits("QQuickText") || !seen(item))
                continue;
            if (item->property("truncated").toBool()) {
                const QQuickItem *named = item;
                while (named && named->objectName().isEmpty())
                    named = named->parentItem();
                cut.append((named ? named->objectName() : QString()) + QStringLiteral(": ")
                    + item->property("text").toString());
            }
        }
        return cut;
    }

private:
    QQuickWindow *m_window;
};

struct Size
{
    const char *name;
    QSize window;
    double interfaceScale;
};

} // namespace

// Each of the window's QML modules is registered once, by linking its plugin: Qt reads the
// metadata of every registered plugin on each icon-engine and accessibility lookup, so one
// imported again would be read twice at every such lookup.
TEST(AppWindowStart, EachQmlModuleIsRegisteredOnce)
{
    QMap<QString, int> registrations;
    for (const QStaticPlugin &plugin : QPluginLoader::staticPlugins())
        ++registrations[plugin.metaData().value(QStringLiteral("className")).toString()];
    EXPECT_EQ(registrations.value(QStringLiteral("KestrovePlugin")), 1);
    EXPECT_EQ(registrations.value(QStringLiteral("Kestrove_ControlsPlugin")), 1);
    QStringList twice;
    for (auto it = registrations.cbegin(); it != registrations.cend(); ++it) {
        if (it.value() > 1)
            twice.append(it.key());
    }
    EXPECT_EQ(twice.join(QStringLiteral(", ")).toStdString(), "");
}

TEST_F(AppWindow, OpensTheMainWindowAndTheSettingsWindow)
{
    EXPECT_EQ(m_window->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(m_window->width(), KestroveApp::kDefaultWidth);
    EXPECT_EQ(m_window->height(), KestroveApp::kDefaultHeight);
    EXPECT_EQ(
        m_window->minimumSize(), QSize(KestroveApp::kMinimumWidth, KestroveApp::kMinimumHeight));
    EXPECT_TRUE(m_window->isVisible());

    EXPECT_EQ(m_app->settingsWindow(), nullptr);
    m_app->openSettings();
    auto *settings = qobject_cast<QQuickWindow *>(m_app->settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_NE(settings->findChild<QQuickItem *>(QStringLiteral("settingsView")), nullptr);
    m_app->openSettings();
    EXPECT_EQ(m_app->settingsWindow(), settings);
}

// The first frame builds only what it shows: the dialogs, popovers, choosers and menus,
// and the banner and plan strip that nothing calls for yet, are built the first time they
// are wanted.
TEST_F(AppWindow, TheFirstFrameBuildsNothingItDoesNotShow)
{
    const QStringList deferred { QStringLiteral("aboutDialog"), QStringLiteral("folderChooser"),
        QStringLiteral("renameDialog"), QStringLiteral("deleteDialog"),
        QStringLiteral("updateDecisionDialog"), QStringLiteral("replacePairingDialog"),
        QStringLiteral("updateStatusBanner"), QStringLiteral("planStrip"),
        QStringLiteral("attachmentChooser"), QStringLiteral("runWithPopup"),
        QStringLiteral("pillRunWithPopup"), QStringLiteral("queuePopup"),
        QStringLiteral("permissionMenu"), QStringLiteral("codeAttachMenu"),
        QStringLiteral("fullAccessDialog"), QStringLiteral("resetConfirmation"),
        QStringLiteral("dictationErrorDialog"), QStringLiteral("projectInstructionsEditor"),
        QStringLiteral("commandPalette"), QStringLiteral("conversationMenu"),
        QStringLiteral("hostMenu") };
    bool seen = false;
    bool composerShown = false;
    QStringList built;
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            composerShown = find(QStringLiteral("chatComposer")) != nullptr;
            for (const QString &name : deferred) {
                if (find<QObject>(name))
                    built.append(name);
            }
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    // The frame shows the composer, whose popups are among those looked for.
    EXPECT_TRUE(composerShown);
    EXPECT_EQ(built.join(QStringLiteral(", ")).toStdString(), "");
}

// The icons drawn while the window's views load are the ones its first frame shows: by the
// time that frame is drawn, the views have asked for every one of them.
TEST_F(AppWindow, TheIconsDrawnAheadAreTheOnesTheFirstFrameShows)
{
    bool seen = false;
    qsizetype left = -1;
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            left = kestrove::ui::controls::ShellIcons::drawnAheadCount();
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    EXPECT_EQ(left, 0);
}

// The pages whose types load while the window is created are ones its first frame shows:
// each is the page a loader of that frame holds, loaded by address.
TEST_F(AppWindow, ThePagesLoadedAheadAreTheOnesTheFirstFrameShows)
{
    bool seen = false;
    QList<QUrl> listed;
    QList<QUrl> shown;
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            listed = m_app->firstFramePages();
            QList<QQuickItem *> items;
            WindowLook::collect(m_window->contentItem(), items);
            for (QQuickItem *item : items) {
                // A loader's address as its view wrote it, resolved as the loader did.
                if (item->inherits("QQuickLoader") && item->property("item").value<QObject *>())
                    shown.append(qmlContext(item)->resolvedUrl(item->property("source").toUrl()));
            }
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    EXPECT_FALSE(listed.isEmpty());
    QStringList notShown;
    for (const QUrl &page : listed) {
        if (!shown.contains(page))
            notShown.append(page.toString());
    }
    EXPECT_EQ(notShown.join(QStringLiteral(", ")).toStdString(), "");
}

// The fonts set up while the window's views load are ones its first frame shows: each is
// the font (family, pixel size and weight, as the system's fonts resolve them) of a text in
// sight in that frame, or the application's own, in which a control's text is laid out once
// before the control's font reaches it.
TEST_F(AppWindow, TheFontsSetUpAheadAreTheOnesTheFirstFrameShows)
{
    const auto describe = [](const QFont &font) {
        const QFontInfo info(font);
        return QStringLiteral("%1 %2px weight %3")
            .arg(info.family())
            .arg(info.pixelSize())
            .arg(info.weight());
    };
    bool seen = false;
    QSet<QString> shown;
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            // From the window's root, so the menu bar's titles are among them.
            QList<QQuickItem *> items;
            WindowLook::collect(m_window->contentItem(), items);
            for (QQuickItem *item : items) {
                if (item->isVisible()
                    && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")
                        || item->inherits("QQuickTextInput")))
                    shown.insert(describe(item->property("font").value<QFont>()));
            }
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    QStringList notShown;
    for (const QFont &font : KestroveApp::firstFrameFonts()) {
        if (font != QFont() && !shown.contains(describe(font)))
            notShown.append(describe(font));
    }
    EXPECT_EQ(notShown.join(QStringLiteral(", ")).toStdString(), "");
}

// What the first frame does not show waits for it: when the frame is on screen the model's
// background work (the default switches' writes, the gateway, the refreshes) has not begun;
// it begins once the frame is drawn, without anything else asking.
TEST_F(AppWindow, TheBackgroundWorkStartsOnceTheFirstFrameIsDrawn)
{
    const auto &defaults = kestrove::platform::UserDefaults::shared();
    const QString key = kestrove::engine::keys::noMeteredAPIs;
    bool seen = false;
    bool startedAtTheFrame = true;
    bool writtenAtTheFrame = true;
    QSignalSpy pairingRead(&m_app->remote(), &kestrove::remote::MacRemoteModel::savedPairingLoaded);
    qsizetype pairingReadAtTheFrame = -1;
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            startedAtTheFrame = m_app->model().backgroundStarted();
            writtenAtTheFrame = defaults.contains(key);
            pairingReadAtTheFrame = pairingRead.size();
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    EXPECT_FALSE(m_app->model().backgroundStarted());
    EXPECT_TRUE(m_app->model().noMeteredAPIs());
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    EXPECT_FALSE(startedAtTheFrame);
    EXPECT_FALSE(writtenAtTheFrame);
    EXPECT_EQ(pairingReadAtTheFrame, 0);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_app->model().backgroundStarted(); }));
    EXPECT_EQ(defaults.value(key), QJsonValue(true));
    // The saved pairing is read, and said to be, once the frame is drawn.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return pairingRead.size() == 1; }));
}

// Work the program hands over for after the first frame (its session-bus services, the
// sweep of what a kill left) runs once the frame is drawn, after the model's background
// start and in the order given; asked for later, it runs at once.
TEST_F(AppWindow, WorkForAfterTheFirstFrameRunsOnceItIsDrawnInOrder)
{
    QStringList ran;
    bool startedFirst = false;
    m_app->afterFirstFrame([&] {
        startedFirst = m_app->model().backgroundStarted();
        ran << QStringLiteral("bus");
        // Asked for while the earlier work runs: after it, not inside it.
        m_app->afterFirstFrame([&] { ran << QStringLiteral("nested"); });
        ran << QStringLiteral("bus done");
    });
    m_app->afterFirstFrame([&] { ran << QStringLiteral("sweep"); });
    bool seen = false;
    QStringList ranAtTheFrame { QStringLiteral("<none>") };
    QObject::connect(
        m_window, &QQuickWindow::frameSwapped, m_window,
        [&] {
            seen = true;
            ranAtTheFrame = ran;
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return seen; }, 30000));
    EXPECT_EQ(ranAtTheFrame, QStringList {});
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return ran.size() == 4; }));
    EXPECT_TRUE(startedFirst);
    EXPECT_EQ(ran,
        (QStringList { QStringLiteral("bus"), QStringLiteral("bus done"), QStringLiteral("sweep"),
            QStringLiteral("nested") }));
    m_app->afterFirstFrame([&] { ran << QStringLiteral("late"); });
    EXPECT_EQ(ran.constLast(), QStringLiteral("late"));
}

// The settings window opened before the main window's first frame (a link handed over as
// the program starts can ask for it) drives the gateway and the fleet the model has already
// built; the background start that follows the frame then runs beside it.
TEST_F(AppWindow, SettingsOpenedBeforeTheFirstFrameWorkAndTheBackgroundStillStarts)
{
    ASSERT_FALSE(m_app->model().backgroundStarted());
    m_app->openSettings();
    auto *settings = qobject_cast<QQuickWindow *>(m_app->settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_app->model().backgroundStarted(); }));
    EXPECT_EQ(m_app->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(AppWindow, TheRootViewShowsTheRealModel)
{
    // A first start in an empty home: General with its "New chat", selected.
    EXPECT_EQ(text(QStringLiteral("breadcrumbSegment0")), QStringLiteral("Chat"));
    EXPECT_EQ(text(QStringLiteral("breadcrumbSegment1")), QStringLiteral("New chat"));
    for (const char *name : { "rootView", "windowToolbar", "sidebarColumn", "conversationView",
             "windowToolbarActions", "hostDestinationMenu", "providerStatusPill" })
        EXPECT_NE(find(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_TRUE(find(QStringLiteral("sidebarColumn"))->isVisible());

    m_app->model().setErrorMessage(QStringLiteral("Something went wrong."));
    EXPECT_EQ(text(QStringLiteral("errorBannerText")), QStringLiteral("Something went wrong."));

    m_app->model().selectExecution(std::nullopt, std::nullopt);
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find(QStringLiteral("welcomeView")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("breadcrumbSegment0")), QStringLiteral("kestrove"));

    m_app->model().setSelectedSection(AppSection::imagine);
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find(QStringLiteral("imagineView")) != nullptr; }));
    m_app->model().setSelectedSection(AppSection::remote);
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find(QStringLiteral("macRemoteDetail")) != nullptr; }));
}

// The first frame attaches no tool tip that it does not show: a button's tool tip is attached
// the first time the pointer rests on it, and then shows as it always did. The Code
// section's navigator is loaded when that section first shows, and asks for a project as
// before.
TEST_F(AppWindow, ToolTipsAndOtherSectionsNavigatorsAreMadeWhenFirstWanted)
{
    QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
    ASSERT_TRUE(drawn.wait(5000));
    QList<QQuickItem *> items;
    WindowLook::collect(m_window->contentItem(), items);
    int buttons = 0;
    for (QQuickItem *item : std::as_const(items)) {
        const QByteArray type = item->metaObject()->className();
        if (type.startsWith("IconButton") || type.startsWith("SidebarPrimaryAction")
            || type.startsWith("SidebarSectionButton")) {
            ++buttons;
            for (QObject *child : item->children())
                EXPECT_FALSE(child->inherits("QQuickToolTipAttached")) << type.constData();
        }
    }
    EXPECT_GT(buttons, 5);

    // The pointer on "New chat": its tool tip shows, with the button's text.
    QQuickItem *newChat = find(QStringLiteral("sidebarNewChat"));
    ASSERT_NE(newChat, nullptr);
    // The offscreen platform reports no hover effects, so the style leaves hover off.
    newChat->setProperty("hoverEnabled", true);
    QTest::mouseMove(m_window, QPoint(1, 1));
    QTest::mouseMove(m_window, newChat->mapToScene(newChat->boundingRect().center()).toPoint());
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return newChat->property("hovered").toBool(); }));
    const QQmlProperty tipShown(newChat, QStringLiteral("ToolTip.visible"), qmlContext(newChat));
    const QQmlProperty tipText(newChat, QStringLiteral("ToolTip.text"), qmlContext(newChat));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return tipShown.read().toBool(); }));
    EXPECT_EQ(tipText.read().toString(), newChat->property("text").toString());
    QTest::mouseMove(m_window, QPoint(1, 1));
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !tipShown.read().toBool(); }));

    // The Code section's navigator, loaded as the section shows, asks for a project.
    EXPECT_EQ(find(QStringLiteral("projectsList")), nullptr);
    m_app->model().setSelectedSection(AppSection::build);
    QQuickItem *projects = nullptr;
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return (projects = find(QStringLiteral("projectsList"))) != nullptr; }));
    EXPECT_TRUE(projects->isVisible());
    EXPECT_EQ(projects->size(), find(QStringLiteral("sidebarNavigator"))->size());
    QMetaObject::invokeMethod(projects, "chooseProjectRequested");
    auto *chooser = m_window->findChild<QObject *>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return chooser->property("opened").toBool(); }));
    QMetaObject::invokeMethod(chooser, "close");
    m_app->model().setSelectedSection(AppSection::chat);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] {
        return findItem(m_window->contentItem(), QStringLiteral("projectsList")) == nullptr;
    }));
}

// The error banner is built with the first error, comes in and goes as it always did, and
// is kept for the next error.
TEST_F(AppWindow, TheErrorBannerIsBuiltWithTheFirstErrorAndKept)
{
    QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
    ASSERT_TRUE(drawn.wait(5000));
    EXPECT_EQ(find(QStringLiteral("errorBanner")), nullptr);

    m_app->model().setErrorMessage(QStringLiteral("Something went wrong."));
    QQuickItem *banner = find(QStringLiteral("errorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(text(QStringLiteral("errorBannerText")), QStringLiteral("Something went wrong."));
    // It fades in from above, into its place below the top of the detail.
    EXPECT_LT(banner->opacity(), 1.0);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return banner->opacity() == 1.0; }));
    EXPECT_TRUE(banner->isVisible());
    QQuickItem *detail = find(QStringLiteral("detail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(kestrove::testing::waitUntil(
        [&] { return banner->mapToItem(detail, QPointF(0, 0)) == QPointF(18, 10); }));
    EXPECT_EQ(banner->width(), detail->width() - 36);

    // Closed, it fades out and leaves the stack; the next error shows it again.
    QMetaObject::invokeMethod(find(QStringLiteral("errorBannerClose")), "clicked");
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !banner->isVisible(); }));
    EXPECT_TRUE(m_app->model().errorMessageText().isEmpty());
    m_app->model().setErrorMessage(QStringLiteral("The project folder could not be read."));
    EXPECT_EQ(find(QStringLiteral("errorBanner")), banner);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return banner->opacity() == 1.0; }));
    EXPECT_EQ(text(QStringLiteral("errorBannerText")),
        QStringLiteral("The project folder could not be read."));
}

// The first frame neither maps nor relocates the cryptography library: it is loaded the first
// time something is sealed. (Checked in a process of its own, which no other test loaded it
// into.)
TEST_F(AppWindow, TheCryptographyLibraryIsLoadedWhenFirstUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto mapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so");
    };
    EXPECT_EXIT(
        {
            QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
            const bool drawnFirst = drawn.wait(5000);
            const bool before = mapped();
            using kestrove::remote::RemoteCrypto;
            const QByteArray key = RemoteCrypto::makeKey();
            const auto sealed = RemoteCrypto::seal(QByteArrayLiteral("{}"), key);
            const auto opened = RemoteCrypto::open(
                sealed.ok() ? sealed.value().mid(RemoteCrypto::kLengthSize) : QByteArray(), key);
            const bool roundTrip = opened.ok() && opened.value() == QByteArrayLiteral("{}");
            std::fprintf(stderr, "drawn %d, mapped before %d, after %d, sealed and opened %d\n",
                drawnFirst, before, mapped(), roundTrip);
            std::fflush(stderr);
            ::_exit(drawnFirst && !before && mapped() && roundTrip ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Tab goes round the whole window and reaches the toolbar's host button, which wears the
// outline; Space opens its menu under it, on its first row.
TEST_F(AppWindow, TabReachesTheHostButtonAndSpaceOpensItsMenu)
{
    QQuickItem *host = find(QStringLiteral("hostDestinationMenu"));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, host));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(host));
    QTest::keyClick(m_window, Qt::Key_Space);
    auto *menu = host->findChild<QObject *>(QStringLiteral("hostMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return menu->property("opened").toBool(); }));
    // Opened from the keyboard, it starts on its first row.
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
    QMetaObject::invokeMethod(menu, "close");
}

TEST_F(AppWindow, TheWelcomeActionsTakeTheKeysFromTabWithTheOutlineAndSpaceOrReturnPressesThem)
{
    using kestrove::testing::showsFocusRing;
    m_app->model().selectExecution(std::nullopt, std::nullopt);
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find(QStringLiteral("welcomeView")) != nullptr; }));
    QQuickItem *start = find(QStringLiteral("startTaskBar"));
    QQuickItem *open = find(QStringLiteral("openProjectAction"));
    QQuickItem *search = find(QStringLiteral("searchAction"));
    ASSERT_TRUE(start && open && search);
    EXPECT_FALSE(showsFocusRing(start));

    ASSERT_TRUE(kestrove::testing::tabTo(m_window, start));
    EXPECT_TRUE(showsFocusRing(start));
    QTest::keyClick(m_window, Qt::Key_Tab);
    ASSERT_EQ(m_window->activeFocusItem(), open);
    EXPECT_TRUE(showsFocusRing(open));
    EXPECT_FALSE(showsFocusRing(start));
    QTest::keyClick(m_window, Qt::Key_Tab);
    ASSERT_EQ(m_window->activeFocusItem(), search);
    EXPECT_TRUE(showsFocusRing(search));
    EXPECT_FALSE(m_app->shell().panels().commandPaletteVisible());
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_TRUE(m_app->shell().panels().commandPaletteVisible());

    // Return presses the focused button too, as on the desktop.
    m_app->shell().panels().setCommandPaletteVisible(false);
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, search));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_TRUE(m_app->shell().panels().commandPaletteVisible());
}

TEST_F(AppWindow, TheScaleZoomsTheContentAndDecidesTheCompactLayout)
{
    auto *scaled = find(QStringLiteral("scaledContent"));
    ASSERT_NE(scaled, nullptr);
    m_app->model().setInterfaceScale(1.5);
    m_window->resize(1139, 700);
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return m_app->shell().layout().compactLayout(); }));
    EXPECT_NEAR(scaled->width(), 1139 / 1.5, 0.01);
    EXPECT_FALSE(find(QStringLiteral("sidebarColumn"))->isVisible());

    m_window->resize(1140, 700);
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return !m_app->shell().layout().compactLayout(); }));
    EXPECT_TRUE(find(QStringLiteral("sidebarColumn"))->isVisible());
}

TEST_F(AppWindow, TheMenusCarryTheCommands)
{
    // Each menu's rows are built the first time it opens, and only then.
    EXPECT_EQ(find<QObject>(QStringLiteral("resetTextSizeItem")), nullptr);
    for (const char *name : { "fileMenu", "kestroveMenu" }) {
        auto *menu = find<QObject>(QString::fromLatin1(name));
        ASSERT_NE(menu, nullptr) << name;
        for (int opening = 0; opening < 2; ++opening) {
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(
                kestrove::testing::waitUntil([&] { return menu->property("opened").toBool(); }));
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(
                kestrove::testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
        }
    }
    EXPECT_EQ(find<QObject>(QStringLiteral("kestroveMenu"))->property("count").toInt(), 19);
    auto *reset = find<QObject>(QStringLiteral("resetTextSizeItem"));
    ASSERT_NE(reset, nullptr);
    m_app->model().setInterfaceScale(1.2);
    EXPECT_EQ(reset->property("text").toString(), QStringLiteral("Reset Text Size (120%)"));
    EXPECT_TRUE(reset->property("enabled").toBool());

    auto *newItem = find<QObject>(QStringLiteral("newConversationItem"));
    ASSERT_NE(newItem, nullptr);
    EXPECT_EQ(newItem->property("text").toString(), QStringLiteral("New Chat"));
    m_app->model().setSelectedSection(AppSection::remote);
    EXPECT_EQ(newItem->property("text").toString(), QStringLiteral("New Task"));
    EXPECT_FALSE(newItem->property("enabled").toBool());
}

// A menu the Alt key opens starts on its first row, as the desktop's menu bars do, and the
// About box it leads to takes Return as its OK; a click on a title opens a menu on no row.
TEST_F(AppWindow, TheMenuBarAnswersTheKeyboard)
{
    QObject *about = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAbout(about));
    auto *help = find<QObject>(QStringLiteral("helpMenu"));
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return !about->property("visible").toBool(); }));

    auto *title = find(QStringLiteral("menuBar"));
    ASSERT_NE(title, nullptr);
    QQuickItem *helpTitle = nullptr;
    for (QQuickItem *item : title->findChildren<QQuickItem *>()) {
        if (item->inherits("QQuickMenuBarItem")
            && item->property("menu").value<QObject *>() == help)
            helpTitle = item;
    }
    ASSERT_NE(helpTitle, nullptr);
    const QPoint centre
        = helpTitle->mapToScene(QPointF(helpTitle->width() / 2, helpTitle->height() / 2)).toPoint();
    QTest::mouseMove(m_window, centre);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return help->property("opened").toBool(); }));
    EXPECT_EQ(help->property("currentIndex").toInt(), -1);
}

// About says what a desktop's About box says: the version, the build, the licence and the
// agent runtimes found; its link hands the folder of the program's log to the desktop.
TEST_F(AppWindow, AboutNamesThisBuildAndOpensTheLogsFolder)
{
    auto handoff = std::make_shared<kestrove::platform::RecordingDesktopHandoff>();
    kestrove::platform::DesktopHandoff::setShared(handoff);
    QObject *dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAbout(dialog));

    const kestrove::ui::settings::AboutPresenter &about = *m_app->about();
    EXPECT_EQ(text(QStringLiteral("aboutVersion")), about.versionText());
    EXPECT_TRUE(about.versionText().startsWith(QStringLiteral("Version 0.")));
    EXPECT_EQ(text(QStringLiteral("aboutLicence")), about.licenceText());
    EXPECT_TRUE(
        about.licenceText().contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    EXPECT_EQ(text(QStringLiteral("aboutRuntimes")), about.runtimesText());
    EXPECT_FALSE(about.runtimesText().isEmpty());
    if (!about.buildText().isEmpty()) {
        EXPECT_EQ(text(QStringLiteral("aboutBuild")), about.buildText());
    }

    QQuickItem *link = find(QStringLiteral("aboutLogsLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Open Logs Folder"));
    QTest::mouseClick(m_window, Qt::LeftButton, {},
        link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
    EXPECT_EQ(handoff->calls(),
        QStringList { QStringLiteral("open:") + kestrove::platform::AppPaths::logsDir() });
    EXPECT_TRUE(QFileInfo(kestrove::platform::AppPaths::logsDir()).isDir());
    EXPECT_TRUE(dialog->property("opened").toBool());
    kestrove::platform::DesktopHandoff::setShared(nullptr);
}

TEST_F(AppWindow, CtrlNInChatMakesANewChatInGeneral)
{
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    const int before = int(m_app->model().generalWorkspace()->threads.size());
    QTest::keyClick(m_window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_app->model().generalWorkspace()->threads.size(), before + 1);
    EXPECT_EQ(m_app->model().selectedThread()->title, QStringLiteral("New chat"));

    // In the Remote section, while disconnected, the command is disabled.
    m_app->model().setSelectedSection(AppSection::remote);
    QTest::keyClick(m_window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_app->model().generalWorkspace()->threads.size(), before + 1);

    // Ctrl++ steps the text size.
    QTest::keyClick(m_window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(m_app->model().interfaceScale(), 1.1);
}

TEST_F(AppWindow, DialogsAreShownWhileTheirStateAsks)
{
    auto &shell = m_app->shell();
    shell.conversation().beginRename();
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find<QObject>(QStringLiteral("renameDialog")) != nullptr; }));
    EXPECT_EQ(find<QObject>(QStringLiteral("renameDialog"))->property("title").toString(),
        QStringLiteral("Rename conversation"));
    // The name is selected in a focused field, so typing replaces it.
    auto *nameField = find<QQuickItem>(QStringLiteral("renameTitleField"));
    ASSERT_NE(nameField, nullptr);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return nameField->hasActiveFocus(); }));
    EXPECT_EQ(nameField->property("selectedText").toString(), shell.conversation().renameTitle());
    shell.conversation().setRenaming(false);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        // The loader lets the dialog go with a deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *dialog = find<QObject>(QStringLiteral("renameDialog"));
        return !dialog || !dialog->property("visible").toBool();
    }));

    // A second program's link while another pairing is saved.
    m_app->openURLs(
        { QStringLiteral("kestrove://"
                         "pair?host=127.0.0.1&port=1&key="
                         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA&name=one.local") });
    m_app->openURLs({ QStringLiteral(
        "kestrove://"
        "pair?host=127.0.0.1&port=1&key=BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB&name=Two") });
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find<QObject>(QStringLiteral("replacePairingDialog")) != nullptr; }));
    auto *question = find<QObject>(QStringLiteral("replacePairingDialog"));
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Replace the saved pairing?"));
    EXPECT_TRUE(question->property("visible").toBool());
    shell.remoteLink().keepSavedPairing();
    EXPECT_EQ(m_app->remote().pairingName(), QStringLiteral("one.local"));
}

// At a larger interface size, menus and the palette zoom with the content and keep their
// places: the conversation menu where it opens at the normal size, grown by the scale, and
// the palette centred in the window and inside it.
TEST_F(AppWindow, PopupsZoomWithTheInterfaceSize)
{
    auto &model = m_app->model();
    // The whole popup as the window draws it.
    const auto drawn = [](QObject *popup) {
        auto *item = popup->property("contentItem").value<QQuickItem *>()->parentItem();
        return item->mapRectToScene(item->boundingRect());
    };
    // How far the conversation menu's right edge lies from its button's.
    const auto menuOffset = [&]() -> std::optional<qreal> {
        auto *button = find(QStringLiteral("conversationMenuButton"));
        if (!button)
            return std::nullopt;
        QMetaObject::invokeMethod(button, "clicked");
        QObject *menu = nullptr;
        if (!kestrove::testing::waitUntil([&] {
                menu = find<QObject>(QStringLiteral("conversationMenu"));
                return menu && menu->property("opened").toBool();
            }))
            return std::nullopt;
        const qreal offset
            = drawn(menu).right() - button->mapRectToScene(button->boundingRect()).right();
        QMetaObject::invokeMethod(menu, "close");
        kestrove::testing::waitUntil([&] { return !menu->property("visible").toBool(); });
        return offset;
    };
    const auto atNormalSize = menuOffset();
    model.setInterfaceScale(1.5);
    const auto zoomed = menuOffset();
    ASSERT_TRUE(atNormalSize && zoomed);
    EXPECT_NEAR(*zoomed, 1.5 * *atNormalSize, 1.0);

    m_app->shell().panels().setCommandPaletteVisible(true);
    QObject *palette = nullptr;
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        palette = find<QObject>(QStringLiteral("commandPalette"));
        return palette && palette->property("opened").toBool();
    }));
    EXPECT_DOUBLE_EQ(palette->property("scale").toReal(), 1.5);
    const QRectF shown = drawn(palette);
    EXPECT_NEAR(shown.center().x(), m_window->width() / 2.0, 1.0);
    EXPECT_LE(shown.bottom(), m_window->height());
    m_app->shell().panels().setCommandPaletteVisible(false);

    // A dialog over the content zooms too, and stays centred in it.
    m_app->shell().conversation().setRenaming(true);
    QObject *rename = nullptr;
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        rename = find<QObject>(QStringLiteral("renameDialog"));
        return rename && rename->property("opened").toBool();
    }));
    EXPECT_DOUBLE_EQ(rename->property("scale").toReal(), 1.5);
    auto *content = find(QStringLiteral("scaledContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_NEAR(drawn(rename).center().x(),
        content->mapRectToScene(content->boundingRect()).center().x(), 1.0);
}

// The window opens as large as the user left it, and as a first start opens it when what was
// stored cannot serve.
TEST_F(AppWindow, TheWindowOpensAtTheSizeItWasLeftAt)
{
    EXPECT_EQ(m_window->size(), QSize(1180, 780)); // a first start
    m_window->resize(720, 590); // within the test screen
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_window->width() == 720; }));
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    const auto restart = [&] {
        m_app.reset();
        m_app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
    };
    restart();
    EXPECT_EQ(m_window->size(), QSize(720, 590));

    // Smaller than the window may be, or not a frame at all: the first start's size.
    for (const char *stored :
        { R"({"x":0,"y":0,"width":100,"height":100,"maximized":false})", R"("a text")" }) {
        m_app->model().defaults().setValue(QStringLiteral("mainWindowFrame"),
            QJsonDocument::fromJson(QByteArray("[") + stored + "]").array().first());
        restart();
        EXPECT_EQ(m_window->size(), QSize(1180, 780)) << stored;
    }
}

// A folder made in the project chooser takes the cursor, so Return opens it as the project.
TEST_F(AppWindow, AFolderMadeInTheProjectChooserOpensWithReturn)
{
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    Q_EMIT m_app->menus().chooseProjectRequested();
    auto *chooser = m_window->findChild<QObject *>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return chooser->property("opened").toBool(); }));
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/an-old-folder")));
    chooser->setProperty("folder", QDir::homePath());
    auto *content = chooser->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    auto *newFolder = content->findChild<QQuickItem *>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    QMetaObject::invokeMethod(newFolder, "clicked");
    auto *name = content->findChild<QQuickItem *>(QStringLiteral("newFolderName"));
    ASSERT_TRUE(name && kestrove::testing::waitUntil([&] { return name->hasActiveFocus(); }));
    kestrove::testing::typeKeys(m_window, QStringLiteral("made-here"));
    QTest::keyClick(m_window, Qt::Key_Return);
    auto *list = content->findChild<QQuickItem *>(QStringLiteral("chooserList"));
    ASSERT_TRUE(list && kestrove::testing::waitUntil([&] { return list->hasActiveFocus(); }));
    QTest::keyClick(m_window, Qt::Key_Return);
    const QString made = QDir::homePath() + QStringLiteral("/made-here");
    EXPECT_TRUE(kestrove::testing::waitUntil([&] {
        const auto workspaces = m_app->model().workspaces();
        return std::any_of(workspaces.begin(), workspaces.end(),
            [&](const auto &workspace) { return workspace.path == made; });
    }));
}

// Typing a folder's first letters in the project chooser goes to it: Return enters it and
// "Open Project" opens it.
TEST_F(AppWindow, TypingAFoldersNameInTheProjectChooserGoesToIt)
{
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    for (const char *name : { "alpha", "delta", "demo", "beta" })
        ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QLatin1Char('/') + QLatin1String(name)));
    Q_EMIT m_app->menus().chooseProjectRequested();
    auto *chooser = m_window->findChild<QObject *>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->setProperty("folder", QDir::homePath());
    auto *content = chooser->property("contentItem").value<QQuickItem *>();
    auto *list
        = content ? content->findChild<QQuickItem *>(QStringLiteral("chooserList")) : nullptr;
    ASSERT_TRUE(list && kestrove::testing::waitUntil([&] { return list->hasActiveFocus(); }));
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/demo/site")));
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/demo/app")));
    // Typed without a pause: the letters typed before Return are not looked for inside.
    kestrove::testing::typeKeys(m_window, QStringLiteral("dem"));
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        return chooser->property("folder").toString() == QDir::homePath() + QStringLiteral("/demo");
    }));
    kestrove::testing::typeKeys(m_window, QStringLiteral("s"));
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        return chooser->property("folder").toString()
            == QDir::homePath() + QStringLiteral("/demo/site");
    }));
    auto *accept = chooser->findChild<QQuickItem *>(QStringLiteral("chooserAccept"));
    ASSERT_NE(accept, nullptr);
    QMetaObject::invokeMethod(accept, "clicked");
    const auto opened = [&](const QString &path) {
        return kestrove::testing::waitUntil([&] {
            const auto workspaces = m_app->model().workspaces();
            return std::any_of(workspaces.begin(), workspaces.end(),
                [&](const auto &workspace) { return workspace.path == path; });
        });
    };
    EXPECT_TRUE(opened(QDir::homePath() + QStringLiteral("/demo/site")));

    // A name typed and then "Open Project" opens the folder the cursor went to, as the
    // desktop's folder chooser does, not the one shown around it.
    Q_EMIT m_app->menus().chooseProjectRequested();
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return list->hasActiveFocus(); }));
    chooser->setProperty("folder", QDir::homePath() + QStringLiteral("/demo"));
    kestrove::testing::typeKeys(m_window, QStringLiteral("a"));
    QMetaObject::invokeMethod(accept, "clicked");
    EXPECT_TRUE(opened(QDir::homePath() + QStringLiteral("/demo/app")));
}

// The in-app chooser, in the home folder, folders only; "Open Project" opens the folder shown.
TEST_F(AppWindow, OpenProjectAsksForAFolder)
{
    Q_EMIT m_app->menus().chooseProjectRequested();
    auto *chooser = m_window->findChild<QObject *>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->property("title").toString(), QStringLiteral("Choose a project"));
    EXPECT_EQ(chooser->property("acceptText").toString(), QStringLiteral("Open Project"));
    EXPECT_TRUE(chooser->property("foldersOnly").toBool());
    EXPECT_EQ(chooser->property("folder").toString(), QDir::cleanPath(QDir::homePath()));
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return chooser->property("visible").toBool(); }));

    const QString folder = QDir::homePath() + QStringLiteral("/chosen-project");
    ASSERT_TRUE(QDir().mkpath(folder));
    chooser->setProperty("folder", folder);
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        const auto workspaces = m_app->model().workspaces();
        return std::any_of(workspaces.begin(), workspaces.end(),
            [&](const auto &workspace) { return workspace.path == folder; });
    }));
}

TEST_F(AppWindow, ANotificationClickIsAnnouncedAndSelectsTheTask)
{
    auto &model = m_app->model();
    const auto general = *model.generalWorkspace();
    model.setSelectedSection(AppSection::imagine);
    // The desktop service announces the click; the application takes it from there.
    auto notifications = std::make_shared<kestrove::platform::DesktopTaskNotifications>(
        QDBusConnection(QStringLiteral("no-bus")));
    m_app->attachNotifications(notifications);
    QSignalSpy announced(m_app.get(), &KestroveApp::kestroveTaskNotificationOpened);
    const QVariantMap info { { QStringLiteral("source"), QStringLiteral("local") },
        { QStringLiteral("workspaceID"), general.id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("threadID"),
            general.threads.first().id.toString(QUuid::WithoutBraces).toUpper() } };
    Q_EMIT notifications->opened(info);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(model.selectedSection(), AppSection::chat);
    EXPECT_EQ(model.selectedThreadID(), general.threads.first().id);
}

TEST_F(AppWindow, AHandedOverPairingLinkOpensTheRemoteSection)
{
    m_app->openURLs({ QStringLiteral("https://example.com/") });
    EXPECT_EQ(m_app->model().selectedSection(), AppSection::chat);
    const QString link = QStringLiteral("kestrove://pair?host=studio.local&port=1&key=k&pair=p");
    m_app->openURLs({ link });
    EXPECT_EQ(m_app->model().selectedSection(), AppSection::remote);
    EXPECT_EQ(m_app->remote().pairingInput(), link);
}

TEST_F(AppWindow, CheckForUpdatesWhileARunWorksAsksFirst)
{
    auto &model = m_app->model();
    auto &updates = m_app->updates();
    // The gate is armed once the window is up.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return model.updateController() != nullptr; }));
    // The Help menu's rows come with its first opening.
    auto *help = find<QObject>(QStringLiteral("helpMenu"));
    QMetaObject::invokeMethod(help, "open");
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return help->property("opened").toBool(); }));
    QMetaObject::invokeMethod(help, "close");
    auto *item = find<QObject>(QStringLiteral("checkForUpdatesItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->property("enabled").toBool());

    const auto key = *model.selectedKey();
    kestrove::model::RunRecord run;
    run.id = QUuid::createUuid();
    run.prompt = QStringLiteral("Refactor the routes");
    run.provider = kestrove::model::AgentProvider::codex;
    run.status = kestrove::model::RunRecordStatus::running;
    run.startedAt = QDateTime::currentDateTimeUtc();
    run.updatedAt = run.startedAt;
    model.updateThread(key, [&](kestrove::model::ChatThread &thread) { thread.runs.append(run); });
    ASSERT_EQ(model.updateActivitySummary().activeWorkCount, 1);

    QMetaObject::invokeMethod(item, "triggered");
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return find<QObject>(QStringLiteral("updateDecisionDialog")) != nullptr; }));
    auto *dialog = find<QObject>(QStringLiteral("updateDecisionDialog"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(),
        kestrove::platform::DesktopWords::say(QStringLiteral("Mac is actively working")));
    EXPECT_EQ(m_app->shell().updateBanner().updateDecisionText(),
        QStringLiteral("Active model work will be interrupted when kestrove relaunches.\n\n"
                       "1 active session will be stopped before kestrove relaunches."));
    EXPECT_EQ(m_updater->checks, 0);
    EXPECT_EQ(model.hostUpdateStatus().label,
        kestrove::platform::DesktopWords::say(QStringLiteral("Mac is actively working")));

    // "Not now" closes it; the run goes on and nothing was checked.
    m_app->shell().updateBanner().resolveUpdateDecision(QStringLiteral("not_now"));
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *gone = find<QObject>(QStringLiteral("updateDecisionDialog"));
        return !gone || !gone->property("visible").toBool();
    }));
    EXPECT_FALSE(updates.requiresDecision());
    EXPECT_EQ(m_updater->checks, 0);
    EXPECT_EQ(model.thread(key)->runs.last().status, kestrove::model::RunRecordStatus::running);

    // A scheduled check that finds a release shows the banner and installs nothing.
    m_updater->findScheduledUpdate(QStringLiteral("2.0.0"));
    ASSERT_EQ(m_updater->replies.size(), 1);
    EXPECT_EQ(m_updater->replies.first(), kestrove::platform::UpdateChoice::dismiss);
    EXPECT_TRUE(m_app->shell().updateBanner().showsUpdateBanner());
    EXPECT_EQ(updates.label(), QStringLiteral("kestrove 2.0.0 available"));

    // An error shown meanwhile stands below the update banner, not under it.
    model.setErrorMessage(QStringLiteral("Something went wrong."));
    auto *update = find(QStringLiteral("updateStatusBanner"));
    auto *error = find(QStringLiteral("errorBanner"));
    ASSERT_TRUE(update && error);
    EXPECT_TRUE(kestrove::testing::waitUntil([&] {
        return error->mapToScene({}).y() >= update->mapToScene({ 0, update->height() }).y();
    })) << error->mapToScene({}).y()
        << " " << update->mapToScene({ 0, update->height() }).y();
}

TEST_F(AppWindow, CtrlCommaOpensTheSettingsWindowFreshEachTime)
{
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
    auto *settings = qobject_cast<QQuickWindow *>(m_app->settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->objectName(), QStringLiteral("settingsWindow"));
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->size(), QSize(880, 650));
    // Resizable, down to a size where its pages hold.
    EXPECT_EQ(settings->minimumSize(), QSize(760, 560));
    EXPECT_GT(settings->maximumWidth(), settings->width());
    QObject *presenter = settings->property("settings").value<QObject *>();
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(presenter->property("destinations")
                  .value<QList<kestrove::ui::settings::SettingsDestination>>()
                  .size(),
        8);
    auto headerTitle = [&] {
        QQuickItem *item = findItem(settings->contentItem(), QStringLiteral("settingsHeaderTitle"));
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(headerTitle(), QStringLiteral("General"));
    presenter->setProperty("destination", QStringLiteral("updates"));
    EXPECT_EQ(headerTitle(), QStringLiteral("Updates"));

    settings->close();
    ASSERT_FALSE(settings->isVisible());
    m_app->openSettings();
    settings = qobject_cast<QQuickWindow *>(m_app->settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(headerTitle(), QStringLiteral("General"));
}

TEST_F(AppWindow, TheModelRunsTheAutomationsAndTheFleet)
{
    auto *fleet = dynamic_cast<kestrove::fleet::FleetController *>(&m_app->model().fleet());
    ASSERT_NE(fleet, nullptr);
    const auto overview = fleet->fleetOverview();
    ASSERT_EQ(overview.size(), 1);
    EXPECT_TRUE(overview.first().preferred);
}

// Stored records that no longer read are set aside whole, and the window says where, in the
// words of what they held: the user's automations do not look lost.
// An app dropped before its window drew anything (a start that fails later, a test) leaves
// no work behind: what waited for the first frame never runs on the app that is gone, and
// nothing it would have written is written.
TEST(AppWindowStart, AnAppDroppedBeforeItsFirstFrameRunsNoWorkThatWaitedForIt)
{
    kestrove::testing::prepareFirstStart();
    const QString key = kestrove::engine::keys::noMeteredAPIs;
    bool ran = false;
    {
        // Dropped with its window made and shown, before the loop ever turned.
        auto app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        app->afterFirstFrame([&ran] { ran = true; });
        ASSERT_TRUE(app->start());
        QPointer<kestrove::engine::AppModel> model(&app->model());
        EXPECT_FALSE(model->backgroundStarted());
        app.reset();
        EXPECT_TRUE(model.isNull());
    }
    {
        // Dropped with its views loaded and its window never made.
        auto app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        app->afterFirstFrame([&ran] { ran = true; });
        app.reset();
    }
    // Whatever was queued for the apps is delivered now, and nothing of theirs runs.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kestrove::platform::UserDefaults::shared().contains(key));
    EXPECT_FALSE(ran);
    while (!QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents();
}

TEST(AppWindowStart, AnUnreadableRecordFileIsKeptAsideAndSaid)
{
    kestrove::testing::prepareFirstStart();
    const QString path = kestrove::model::OrchestrationStore::url(
        kestrove::model::OrchestrationStore::kAutomationsFile);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray broken = "[{\"id\": \"x\", broken";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
    KestroveApp app(std::make_unique<FakeUpdateFramework>());
    ASSERT_TRUE(app.start());
    const QString said
        = QStringLiteral("Your automations could not be read and are kept unchanged in ");
    ASSERT_TRUE(kestrove::testing::waitUntil([&] {
        const auto message = app.model().errorMessage();
        return message && message->startsWith(said);
    }));
    const QString message = *app.model().errorMessage();
    const QString kept = message.mid(said.size()).section(QStringLiteral(" ("), 0, 0);
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly)) << message.toStdString();
    EXPECT_EQ(keptFile.readAll(), broken);
    EXPECT_TRUE(kept.startsWith(path + QStringLiteral(".corrupt-"))) << kept.toStdString();
}

// 760 points wide (where the compact layout begins), a laptop's 1280×800, and a 1920×1080
// screen at 150 % (its 1280×720 points, drawn here by the window's own interface scale).
TEST_F(AppWindow, NothingIsCutOrCoveredAtTheDesktopsSizes)
{
    WindowLook look(m_window);
    const Size sizes[] = {
        { "760 wide", QSize(760, 780), 1.0 },
        { "1280x800", QSize(1280, 800), 1.0 },
        { "150% of 1920x1080", QSize(1920, 1080), 1.5 },
    };
    // With an update offered and an error: both banners show.
    m_updater->findScheduledUpdate(QStringLiteral("2.0.0"));
    m_app->model().setErrorMessage(QStringLiteral("The project folder could not be read."));
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        m_app->model().setInterfaceScale(size.interfaceScale);
        for (const AppSection section : { AppSection::chat, AppSection::build }) {
            SCOPED_TRACE(section == AppSection::chat ? "Chat" : "Code");
            m_app->model().setSelectedSection(section);
            m_window->resize(size.window);
            ASSERT_TRUE(
                kestrove::testing::waitUntil([&] { return m_window->size() == size.window; }));
            // The banners have come in (they fade in) and the layout is done.
            QQuickItem *update = nullptr;
            QQuickItem *error = nullptr;
            ASSERT_TRUE(kestrove::testing::waitUntil([&] {
                update = look.find(QStringLiteral("updateStatusBanner"));
                error = look.find(QStringLiteral("errorBanner"));
                return update && error && update->opacity() == 1.0 && error->opacity() == 1.0;
            }));
            ASSERT_TRUE(look.settle());
            EXPECT_EQ(look.cutTexts().join(QStringLiteral(" | ")).toStdString(), "");

            // The banners lie one below the other, over the detail and inside the window.
            ASSERT_TRUE(look.seen(update));
            ASSERT_TRUE(look.seen(error));
            // A width that rewraps the update's text moves the error below it in a short
            // transition, which the polish does not wait for.
            kestrove::testing::waitUntil(
                [&] { return look.drawn(update).bottom() <= look.drawn(error).top(); });
            EXPECT_LE(look.drawn(update).bottom(), look.drawn(error).top());
            const QRectF window(QPointF(0, 0), m_window->size());
            EXPECT_TRUE(window.contains(look.drawn(error)));
            QQuickItem *detail = look.find(QStringLiteral("detail"));
            ASSERT_NE(detail, nullptr);
            EXPECT_TRUE(look.drawn(detail).adjusted(-1, -1, 1, 1).contains(look.drawn(update)));

            // What the section shows starts below the banners (it moves down as they come
            // in): they cover none of it.
            const auto uncovered = [&] {
                for (QQuickItem *child : detail->childItems()) {
                    if (child->objectName() != QLatin1String("bannerStack") && look.seen(child)
                        && look.drawn(child).top() < look.drawn(error).bottom())
                        return false;
                }
                return true;
            };
            EXPECT_TRUE(kestrove::testing::waitUntil(uncovered));

            // The composer lies wholly inside the window, below the banners.
            if (section == AppSection::chat) {
                QQuickItem *composer = look.find(QStringLiteral("composerToolbar"));
                ASSERT_NE(composer, nullptr);
                ASSERT_TRUE(look.seen(composer));
                EXPECT_TRUE(window.contains(look.drawn(composer)));
                EXPECT_GE(look.drawn(composer).top(), look.drawn(error).bottom());
            }
        }
    }
}

// A first start on a screen with less room than the window's designed size (a 1920×1080
// screen at 150 % leaves 1280×720 points) opens within it.
TEST_F(AppWindow, TheFirstWindowFitsTheScreen)
{
    const QSize room = m_window->screen()->availableSize();
    EXPECT_LE(m_window->width(), room.width());
    EXPECT_LE(m_window->height(), room.height());
    EXPECT_EQ(m_window->size(),
        QSize(std::min(KestroveApp::kDefaultWidth, room.width()),
            std::min(KestroveApp::kDefaultHeight, room.height())));
}
