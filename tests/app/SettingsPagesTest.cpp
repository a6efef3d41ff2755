// The Remote Access, Personal Gateway and Fleet & Automations pages of the real settings
// window, over the real application with its remote host on loopback, the real
// kestrove-relay, the gateway on a free port and a fake jobs server.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "fleet/FleetController.h"
#include "fleet/PairedHostClients.h"
#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayController.h"
#include "gateway/PersonalGatewayStore.h"
#include "model/AutomationRecipe.h"
#include "model/OrchestrationStore.h"
#include "platform/AppPaths.h"
#include "platform/DesktopWords.h"
#include "platform/KeyringStatus.h"
#include "platform/TerminalHandoff.h"
#include "platform/UserDefaults.h"
#include "providers/ProviderSetup.h"
#include "relay/RelayTestSupport.h"
#include "relay/TrustedLoopbackCertificate.h"
#include "remote/MacRemoteClient.h"
#include "remote/MacRemotePairing.h"
#include "remote/RemoteHost.h"
#include "support/TestSupport.h"
#include "ui/settings/SettingsListModel.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/settings/SettingsRules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

using kestrove::app::KestroveApp;
using kestrove::testing::waitUntil;

namespace {

// Binding to port 0 lets the system choose the port. The listener closes as the function returns,
// so the number is free for the caller to bind or to leave unanswered, but nothing reserves it.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Runs a program to its end while this thread's loop keeps turning (the servers it talks to
// answer through it).
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. After a failure the caller still gets whatever output there is, possibly empty.
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    return process.readAllStandardOutput();
}

// The shared stage of the page tests. SetUp prepares the surroundings, then each test calls
// startApp itself once the files and servers its app will need are in place. After that a test
// works the window as a user would, finding items by object name, clicking them, and comparing
// what is drawn with what the model, the clipboard or a server says.
class SettingsPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        // The clipboard lives in memory, so a test reads back what a "Copy" button stored without
        // touching the desktop's own. It is installed before any app exists.
        m_clipboard = std::make_shared<kestrove::platform::MemoryClipboard>();
        kestrove::platform::Clipboard::setShared(m_clipboard);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder. TearDown still runs, and resetting a null m_app there is harmless.
        ASSERT_TRUE(m_dir.isValid());
    }

    void TearDown() override
    {
        m_app.reset();
        // Work still in the thread pool may need this thread's event loop to finish. Waiting in
        // slices of 20 ms and turning the loop between them lets both sides move on, where one
        // long wait would block the loop. The shared clipboard is taken away only after the app
        // and the pool are done with it.
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
        kestrove::platform::Clipboard::setShared(nullptr);
    }

    // Builds the app with real providers, gateway, remote host and fleet, then opens its settings
    // window. A test must write any configuration the app is to start with before calling this.
    // Without a relay argument the server options hold no relay URL. An ASSERT that fails here
    // ends this function only; gtest does not stop the calling test.
    void startApp(std::optional<QUrl> relay = std::nullopt)
    {
        using namespace kestrove;
        engine::AppModelEnvironment environment;
        environment.providerSetup = providers::ProviderSetup::factory();
        environment.personalGateway = gateway::PersonalGatewayController::factory();
        remote::RemoteHost::Options remoteOptions;
        // Port 0 asks for any free port, so a test has to read the real number from the model's
        // remote host state once the host is listening.
        remoteOptions.port = 0;
        remoteOptions.server.address = QHostAddress::LocalHost;
        remoteOptions.server.relayURL = relay;
        remoteOptions.computerName = QStringLiteral("Test Box");
        environment.remoteHost = remote::RemoteHost::factory(remoteOptions);
        fleet::FleetOptions fleetOptions;
        fleetOptions.clientFactory = fleet::pairedHostClients();
        environment.fleet = fleet::FleetController::factory(fleetOptions);
        m_app = std::make_unique<KestroveApp>(
            std::move(environment), nullptr, std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_app->openSettings();
        m_window = qobject_cast<QQuickWindow *>(m_app->settingsWindow());
        ASSERT_NE(m_window, nullptr);
        // Mouse clicks and grabbed pictures both need a window that is really on screen, so
        // nothing goes on until it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // The presenter is taken from the window's own "settings" property, so tests set fields on
        // the same object that the pages are bound to.
        m_settings
            = m_window->property("settings").value<kestrove::ui::settings::SettingsPresenter *>();
        ASSERT_NE(m_settings, nullptr);
    }

    // Depth-first search that returns the first match and does not enter hidden branches. A null
    // result therefore means "not there" or "there but hidden", which is why tests use it to check
    // that a card is not shown. An item that is merely scrolled out of view still counts as
    // visible.
    static QQuickItem *findIn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *find(const QString &name) const { return findIn(m_window->contentItem(), name); }
    // Like findIn, but gathers each visible match, a parent before its children and siblings in
    // child order. The search goes on below a match too. Tests rely on the order when they take a
    // row by its index.
    QList<QQuickItem *> all(QQuickItem *under, const QString &name) const
    {
        QList<QQuickItem *> found;
        if (!under || !under->isVisible())
            return found;
        if (under->objectName() == name)
            found.append(under);
        for (QQuickItem *child : under->childItems())
            found += all(child, name);
        return found;
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = find(name);
        // The marker keeps a missing item apart from one whose text is empty, both in the
        // comparison and in the failure message.
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // Looks only below the named parent, for names that repeat: "routeValue" occurs in both the
    // LAN row and the relay row. A missing parent also gives "<missing>", since findIn accepts
    // null.
    QString textIn(const QString &parent, const QString &name) const
    {
        QQuickItem *item = findIn(find(parent), name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // Polls until the text matches. On timeout it records a failure with the text seen last, but
    // does not end the test, so a caller that depends on the result must check it.
    bool waitText(const QString &name, const QString &expected, int timeoutMs = 10000)
    {
        const bool ok = waitUntil([&] { return text(name) == expected; }, timeoutMs);
        if (!ok)
            ADD_FAILURE() << name.toStdString() << ": " << text(name).toStdString()
                          << " != " << expected.toStdString();
        return ok;
    }

    static void scrollTo(QQuickItem *item)
    {
        // Goes up through all ancestors, the nearest first, so an item inside nested scrolling
        // areas is brought into view in each of them. A scrolling area is recognised by its
        // contentY and contentHeight properties, not by its type.
        for (QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
            if (!a->property("contentY").isValid() || !a->property("contentHeight").isValid())
                continue;
            auto *content = a->property("contentItem").value<QQuickItem *>();
            if (!content)
                continue;
            // Measured against the content item, which moves as a whole when scrolled, so the
            // value does not depend on the current scroll position.
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            // The floor of 0 matters when the content is shorter than the view: std::clamp needs
            // its upper bound to be no less than its lower one.
            const double maxY
                = std::max(0.0, a->property("contentHeight").toDouble() - a->height());
            // Leaves 40 units above the item where there is room. With 1000 of content in a view
            // of 600, maxY is 400: an item at 700 asks for 660 and gets 400, one at 20 asks for
            // -20 and gets 0, and one at 300 gets 260.
            a->setProperty("contentY", std::clamp(y - 40, 0.0, maxY));
        }
    }
    // Sends a real mouse press and release to the middle of the item, so something lying over it
    // or a disabled button would take effect as it does for a user. Events are then processed
    // once, which lets callers check immediate results without waiting.
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        // Rows just added are placed when the window lays itself out, not at once.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window, 30000));
        scrollTo(item);
        // Scrolling can cause another layout, so the click position is worked out only after that
        // has settled too.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(m_window, 30000));
        const QPoint at
            = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        // Checked here as well as in the other overload so that the failure names the item that
        // was not found.
        ASSERT_NE(item, nullptr) << name.toStdString();
        click(item);
    }
    void go(const char *destination)
    {
        // Switches the page through the presenter, not by clicking in the window's navigation.
        m_settings->setDestination(QString::fromUtf8(destination));
        QCoreApplication::processEvents();
    }
    QString clipboard() const { return m_clipboard->text().value_or(QString()); }

    // The item drawn at `scale`, on white (its rounded corners are see-through).
    QImage grab(QQuickItem *item, int scale)
    {
        // The grab is asynchronous: the picture is there only once ready has been emitted, so the
        // loop must turn in between. If the grab cannot start or does not finish in time, the
        // result is a null image, which callers can test with isNull.
        auto result
            = item->grabToImage(QSize(int(item->width()) * scale, int(item->height()) * scale));
        if (!result)
            return {};
        bool ready = false;
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        if (!waitUntil([&] { return ready; }))
            return {};
        return result->image().convertToFormat(QImage::Format_ARGB32);
    }
    static QImage onWhite(const QImage &image)
    {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is returned.
        QPainter(&flat).drawImage(0, 0, image);
        return flat;
    }
    // Decodes a QR code picture with zbarimg: the text it holds.
    QString decode(const QImage &image)
    {
        const QImage flat = onWhite(image);
        // The counter gives each picture its own file: qr-1.png, then qr-2.png, and so on.
        const QString path = m_dir.filePath(QStringLiteral("qr-%1.png").arg(++m_images));
        flat.save(path);
        // With --raw zbarimg prints the text without the name of the code type in front, and
        // trimming drops the final newline. A picture in which no code is found gives an empty
        // string, so the comparison with the link fails.
        return QString::fromUtf8(
            run(QStringLiteral("zbarimg"), { QStringLiteral("--raw"), QStringLiteral("-q"), path }))
            .trimmed();
    }

    QTemporaryDir m_dir;
    int m_images = 0;
    std::shared_ptr<kestrove::platform::MemoryClipboard> m_clipboard;
    std::unique_ptr<KestroveApp> m_app;
    // This pointer and m_settings are looked up by startApp and are null before it. The fixture
    // does not delete them, and they must not be used after TearDown has reset m_app.
    QQuickWindow *m_window = nullptr;
    kestrove::ui::settings::SettingsPresenter *m_settings = nullptr;
};

// One long run through the page, in which later steps use what earlier ones left behind: the link
// copied first is compared with both QR pictures and then with the link made after the key
// changes.
TEST_F(SettingsPages, RemoteAccessPairsByCodeLinkAndQRCode)
{
    // A client accepts only a relay reached over TLS, so the link must name a wss relay.
    kestrove::remote::testing::TrustedLoopbackCertificate certificate;
    // Made before the relay starts, since the relay's arguments come from it.
    ASSERT_TRUE(certificate.make());
    kestrove::testing::RelayProcess relay;
    relay.setExtraArguments(certificate.relayArguments());
    ASSERT_TRUE(relay.start());
    startApp(relay.url());
    kestrove::engine::AppModel &model = m_app->model();
    go("remote");
    ASSERT_NE(find(QStringLiteral("remoteAccessPage")), nullptr);

    // Off: the title, the first card and the notice only.
    EXPECT_NE(find(QStringLiteral("remoteOffNotice")), nullptr);
    EXPECT_EQ(find(QStringLiteral("remoteRoutesCard")), nullptr);
    EXPECT_EQ(find(QStringLiteral("pairingQRCard")), nullptr);
    EXPECT_EQ(text(QStringLiteral("remoteStatus")), QStringLiteral("Off"));

    // States are recorded as they are signalled, because "Starting…" can pass too quickly for
    // polling to see it. The connection is made before the click, so the first entry is the first
    // state after switching on.
    QStringList statuses;
    QObject::connect(&model, &kestrove::engine::AppModel::remoteHostStateChanged, m_window, [&] {
        statuses.append(kestrove::ui::settings::rules::remoteStatus(model.remoteHostState()).label);
    });
    click(QStringLiteral("remoteSwitch"));
    EXPECT_TRUE(model.remoteEnabled());
    ASSERT_TRUE(waitUntil([&] {
        return model.remoteHostState().kind == kestrove::model::RemoteHostState::Kind::listening;
    }));
    const int port = model.remoteHostState().port;
    waitText(QStringLiteral("remoteStatus"), QStringLiteral("Available on port %1").arg(port));
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.first(), QStringLiteral("Starting…"));
    EXPECT_EQ(find(QStringLiteral("remoteOffNotice")), nullptr);
    // The listener was asked for any free port: the row names the one it bound.
    EXPECT_EQ(textIn(QStringLiteral("lanRoute"), QStringLiteral("routeValue")),
        QStringLiteral("127.0.0.1:%1").arg(port));
    // Reaching the relay is separate from opening the local port, so the relay row may become
    // ready some time after the host is listening.
    EXPECT_TRUE(waitUntil(
        [&] {
            return textIn(QStringLiteral("relayRoute"), QStringLiteral("routeValue"))
                == QStringLiteral("Internet relay ready");
        },
        15000));

    // The code: "Creating secure code…" until the relay's arrives; "Copy Code" copies it.
    if (!model.remotePairingCode()) {
        // Checked only while the code is still missing. The relay may already have delivered it by
        // now, and then there is no waiting text to see.
        EXPECT_EQ(
            text(QStringLiteral("creatingCodeText")), QStringLiteral("Creating secure code…"));
        EXPECT_FALSE(find(QStringLiteral("copyCodeButton"))->isEnabled());
    }
    ASSERT_TRUE(waitUntil([&] { return model.remotePairingCode().has_value(); }, 15000));
    // The model has the code first and the page draws it afterwards, so the item is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("pairingCode")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("pairingCode")), *model.remotePairingCode());
    click(QStringLiteral("copyCodeButton"));
    EXPECT_EQ(clipboard(), *model.remotePairingCode());

    // The link: a scripted client pairs with it and says hello.
    click(QStringLiteral("copyPairingLinkButton"));
    const QString link = clipboard();
    EXPECT_TRUE(link.startsWith(QStringLiteral("kestrove://pair?")));
    kestrove::remote::MacRemotePairingError parseError {};
    auto pairing = kestrove::remote::MacRemotePairing::parse(link, &parseError);
    ASSERT_TRUE(pairing.has_value())
        << kestrove::remote::errorDescription(parseError).toStdString();
    // Compared before the pairing is changed below: the copied link itself must name the relay.
    EXPECT_EQ(pairing->relayURL, relay.url());
    // The client is given the port the host really bound, and the relay is removed from the
    // pairing, so that it connects to the host directly.
    pairing->port = quint16(port);
    pairing->relayURL.reset();
    kestrove::remote::MacRemoteClient client;
    // Set before start, so that the ready event cannot come before there is anything to handle it.
    // The greeting is sent only once the client is ready.
    client.onReady
        = [&] { client.send(kestrove::remote::RemoteEnvelope::make(QStringLiteral("hello"))); };
    client.start(*pairing);
    waitText(QStringLiteral("remoteConnected"), QStringLiteral("· 1 connected"));
    client.stop();

    // The QR code stays covered until asked for; then it holds exactly the copied link.
    QQuickItem *tile = find(QStringLiteral("pairingQRTile"));
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(find(QStringLiteral("pairingQRCover")), nullptr);
    EXPECT_EQ(find(QStringLiteral("pairingQRCode")), nullptr);
    click(QStringLiteral("showQRCodeButton"));
    ASSERT_NE(find(QStringLiteral("pairingQRCode")), nullptr);
    QQuickItem *code = find(QStringLiteral("pairingQRCode"));
    // Accessible.name is an attached property, which QObject::property does not find. QQmlProperty
    // resolves it with the help of the item's own QML context.
    EXPECT_EQ(
        QQmlProperty::read(code, QStringLiteral("Accessible.name"), qmlContext(code)).toString(),
        QStringLiteral("Android pairing QR code"));
    // At both sizes the modules must stay sharp. Smoothing during scaling would leave grey pixels
    // along the edges, and these are counted below.
    for (int scale : { 1, 2 }) {
        const QImage image = grab(tile, scale);
        ASSERT_FALSE(image.isNull());
        // The tile is 166 units wide, so the picture must be 166 pixels wide at scale 1 and 332 at
        // scale 2.
        EXPECT_EQ(image.width(), 166 * scale);
        // Seen on white: the rounded corners of the white tile blend into it, and every
        // other pixel is a module's black or the margin's white.
        const QImage seen = onWhite(image);
        int foreign = 0;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                const QRgb pixel = seen.pixel(x, y);
                if (pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255))
                    ++foreign;
            }
        }
        EXPECT_EQ(foreign, 0) << "scale " << scale;
        EXPECT_EQ(decode(image), link) << "scale " << scale;
    }

    // A new key covers the code; shown again, it holds the new link. Meanwhile the page
    // stays where it was: the QR card stays and the host reads as starting, never off.
    QQuickItem *qrCard = find(QStringLiteral("pairingQRCard"));
    ASSERT_NE(qrCard, nullptr);
    // Set from the signal and never cleared, so even a short disappearance between two polls is
    // caught. An item's visibility also follows its parents, so hiding the whole page would count.
    bool qrCardHidden = false;
    QObject::connect(qrCard, &QQuickItem::visibleChanged, m_window,
        [&] { qrCardHidden |= !qrCard->isVisible(); });
    // Forgets the states of the first start, so that the later check for "Off" covers only the
    // change of key.
    statuses.clear();
    click(QStringLiteral("rotateKeyButton"));
    // Checked without waiting: the page must already say so when the click returns.
    EXPECT_EQ(text(QStringLiteral("remoteStatus")), QStringLiteral("Starting…"));
    EXPECT_NE(find(QStringLiteral("pairingQRCard")), nullptr);
    EXPECT_NE(find(QStringLiteral("pairingQRCover")), nullptr);
    // Both conditions are needed. The new link must exist and the cover must be back with its
    // button before the link can be copied and the code shown again.
    ASSERT_TRUE(waitUntil([&] {
        const auto url = model.remotePairingURL();
        return url && url->toString(QUrl::FullyEncoded) != link
            && find(QStringLiteral("showQRCodeButton")) != nullptr;
    }));
    // Waiting for the host to listen again means the two checks that follow cover the whole
    // restart and not just its beginning.
    ASSERT_TRUE(waitUntil([&] {
        return model.remoteHostState().kind == kestrove::model::RemoteHostState::Kind::listening;
    }));
    EXPECT_FALSE(qrCardHidden);
    EXPECT_FALSE(statuses.contains(QStringLiteral("Off"))) << statuses.join(", ").toStdString();
    click(QStringLiteral("copyPairingLinkButton"));
    const QString rotated = clipboard();
    EXPECT_NE(rotated, link);
    click(QStringLiteral("showQRCodeButton"));
    EXPECT_EQ(decode(grab(find(QStringLiteral("pairingQRTile")), 1)), rotated);

    // Leaving the page covers it too.
    go("general");
    go("remote");
    // The button belongs to the cover, so finding it shows that the code, uncovered before
    // leaving, is hidden again.
    EXPECT_NE(find(QStringLiteral("showQRCodeButton")), nullptr);

    // Off closes the port.
    click(QStringLiteral("remoteSwitch"));
    EXPECT_FALSE(model.remoteEnabled());
    EXPECT_NE(find(QStringLiteral("remoteOffNotice")), nullptr);
    // Each attempt uses a new socket, because closing may take a moment. The wait ends at the
    // first connection that is not accepted within 500 ms.
    EXPECT_TRUE(waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        return !probe.waitForConnected(500);
    }));
}

// With no relay to reach, the code area stops spinning once the relay has failed and says
// what still works; the keyring's state is said beside the switch.
TEST_F(SettingsPages, RemoteAccessSaysWhyThereIsNoCodeAndWhatTheKeyringDoes)
{
    using kestrove::platform::KeyringStatus;
    // Nothing listens there: the relay connection fails at once, as an unreachable relay
    // does at its connection deadline.
    startApp(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(freePort())));
    kestrove::engine::AppModel &model = m_app->model();
    go("remote");
    click(QStringLiteral("remoteSwitch"));
    ASSERT_TRUE(model.remoteEnabled());
    ASSERT_TRUE(waitUntil([&] {
        return model.remoteHostState().kind == kestrove::model::RemoteHostState::Kind::listening;
    }));
    const QString noRelay
        = QStringLiteral("The short code needs the internet relay, which cannot "
                         "be reached. The QR code and the pairing link still work.");
    // The local host is already listening here, so this text depends on the relay alone and
    // appears only after its connection has failed.
    waitText(QStringLiteral("creatingCodeText"), noRelay, 20000);
    EXPECT_EQ(find(QStringLiteral("creatingCodeSpinner")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("copyCodeButton"))->isEnabled());
    EXPECT_NE(find(QStringLiteral("copyPairingLinkButton")), nullptr);
    // The next attempt to reach the relay does not bring the spinner back.
    using RelayKind = kestrove::model::RemoteRelayState::Kind;
    // The page is examined inside the signal handler, at the moment the relay state turns to
    // connecting. A later look could miss a spinner that shows only briefly. Counting the attempts
    // proves that the check ran at least once.
    bool spinnerBack = false;
    int attempts = 0;
    QObject::connect(&model, &kestrove::engine::AppModel::remoteHostStateChanged, m_window, [&] {
        if (model.remoteRelayState().kind != RelayKind::connecting)
            return;
        ++attempts;
        spinnerBack = spinnerBack || find(QStringLiteral("creatingCodeSpinner")) != nullptr;
    });
    ASSERT_TRUE(waitUntil([&] { return attempts > 0; }, 20000));
    EXPECT_FALSE(spinnerBack);
    EXPECT_EQ(text(QStringLiteral("creatingCodeText")), noRelay);

    EXPECT_EQ(find(QStringLiteral("remoteKeyringNote")), nullptr);
    // The keyring status is one shared object for the whole process, so each flag set here is put
    // back to false before the test ends.
    KeyringStatus::shared().setLocked(true);
    waitText(QStringLiteral("remoteKeyringNote"),
        QStringLiteral("The keyring is locked; the access key stays in the key file."));
    KeyringStatus::shared().setLocked(false);
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("remoteKeyringNote")) == nullptr; }));
    // While the host starts and the keyring has not answered, the page says what it waits for.
    model.setRemoteHostState(kestrove::model::RemoteHostState::starting());
    KeyringStatus::shared().setWaiting(true);
    waitText(QStringLiteral("remoteKeyringNote"), QStringLiteral("Waiting for the keyring…"));
    KeyringStatus::shared().setWaiting(false);
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("remoteKeyringNote")) == nullptr; }));

    click(QStringLiteral("remoteSwitch"));
    EXPECT_FALSE(model.remoteEnabled());
}

TEST_F(SettingsPages, PersonalGatewayCreatesAndRevokesSiteKeys)
{
    using namespace kestrove;
    // The port is chosen and stored before the app starts, so that the test knows the address to
    // expect on the page and to give to curl.
    const quint16 port = freePort();
    gateway::PersonalGatewayConfiguration configuration;
    configuration.port = port;
    gateway::PersonalGatewayStore::live().write(
        configuration.toJson(), gateway::PersonalGatewayStore::kConfigurationFile);
    startApp();
    QDir(m_dir.path()).mkpath(QStringLiteral("site"));
    // A site key needs at least one project as well as a provider, as the error text at the end of
    // this test says.
    m_app->model().addWorkspace(m_dir.filePath(QStringLiteral("site")));

    go("gateway");
    ASSERT_NE(find(QStringLiteral("personalGatewayPage")), nullptr);
    EXPECT_EQ(text(QStringLiteral("gatewayState")), QStringLiteral("Off"));
    for (const char *hidden :
        { "compatibilityCard", "keyFormCard", "listenPicker", "gatewayBaseURL" })
        EXPECT_EQ(find(QString::fromUtf8(hidden)), nullptr) << hidden;

    click(QStringLiteral("gatewaySwitch"));
    waitText(QStringLiteral("gatewayState"), QStringLiteral("Ready"));
    EXPECT_EQ(
        text(QStringLiteral("gatewayBaseURL")), QStringLiteral("http://127.0.0.1:%1").arg(port));

    click(QStringLiteral("createKeyButton"));
    waitText(QStringLiteral("newKeyTitle"), QStringLiteral("Copy this key now"));
    click(QStringLiteral("copyKeyButton"));
    const QString key = clipboard();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(text(QStringLiteral("siteKeyName")), QStringLiteral("My website"));

    // The key reaches curl through a header file, never its command line.
    const QString header = m_dir.filePath(QStringLiteral("auth.header"));
    // curl reads headers from a file when the -H value begins with "@". The same file serves both
    // requests, before and after the key is revoked.
    kestrove::testing::writeFile(header, ("Authorization: Bearer " + key).toUtf8());
    // The -w option adds a newline and the status code after the body, so a reply looks like
    // "[]\n200". The last section is then the status "200", and sections 0 to -2 are the body
    // "[]".
    const auto get = [&] {
        return QString::fromUtf8(run(QStringLiteral("curl"),
            { QStringLiteral("-s"), QStringLiteral("-H"), QLatin1Char('@') + header,
                QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                QStringLiteral("http://127.0.0.1:%1/v1/jobs").arg(port) }));
    };
    QString reply = get();
    EXPECT_EQ(reply.section(QLatin1Char('\n'), -1), QStringLiteral("200"));
    EXPECT_EQ(QJsonDocument::fromJson(reply.section(QLatin1Char('\n'), 0, -2).toUtf8()).array(),
        QJsonArray());

    // The secret stays across page switches until "Done".
    go("general");
    go("gateway");
    EXPECT_EQ(text(QStringLiteral("revealedKey")), key);

    click(QStringLiteral("revokeKeyButton"));
    EXPECT_EQ(find(QStringLiteral("siteKeyCard")), nullptr);
    reply = get();
    // The request is the same as the one answered with 200, so the change of status comes from
    // revoking the key.
    EXPECT_EQ(reply.section(QLatin1Char('\n'), -1), QStringLiteral("401"));
    // Revoking removes the key's row but leaves the card with the secret open. It closes only with
    // "Done".
    click(QStringLiteral("doneKeyButton"));
    EXPECT_EQ(find(QStringLiteral("newKeyCard")), nullptr);

    // No provider chosen: the controller's message, and nothing is stored.
    for (const char *provider : { "grok", "codex", "kimi", "glm", "claude", "local" })
        click(QStringLiteral("providerChip_") + QString::fromUtf8(provider));
    // A chip toggled from the keyboard keeps the keys.
    for (int turn = 0; turn < 2; ++turn) {
        // Two turns switch the chip on and off again, so the selection is as empty as before and
        // the error below is still expected.
        QQuickItem *chip = find(QStringLiteral("providerChip_grok"));
        ASSERT_NE(chip, nullptr);
        chip->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Space);
        QCoreApplication::processEvents();
        // Looked up again after the key press, so the focus is checked on the chip now on screen
        // even if toggling has replaced the item.
        chip = find(QStringLiteral("providerChip_grok"));
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(chip->hasActiveFocus()) << turn;
    }
    click(QStringLiteral("createKeyButton"));
    EXPECT_EQ(text(QStringLiteral("createKeyError")),
        QStringLiteral("Choose at least one project and one provider."));
    EXPECT_EQ(find(QStringLiteral("newKeyCard")), nullptr);
}

TEST_F(SettingsPages, FleetRegistersAHostAndMakesARecipe)
{
    using namespace kestrove;
    // The fake Linux jobs server.
    const QString script = m_dir.filePath(QStringLiteral("jobs.json"));
    const QString record = m_dir.filePath(QStringLiteral("jobs-record.jsonl"));
    // Each key is a method and path, and its value is the status and JSON to answer with: one
    // capability for the fleet status and an empty list of projects.
    kestrove::testing::writeFile(script,
        QJsonDocument(
            QJsonObject { { QStringLiteral("GET /v1/fleet/status"),
                              QJsonObject { { QStringLiteral("status"), 200 },
                                  { QStringLiteral("json"),
                                      QJsonObject { { QStringLiteral("capabilities"),
                                          QJsonArray { "Codex" } } } } } },
                { QStringLiteral("GET /v1/projects"),
                    QJsonObject { { QStringLiteral("status"), 200 },
                        { QStringLiteral("json"),
                            QJsonObject { { QStringLiteral("data"), QJsonArray {} } } } } } })
            .toJson());
    QProcess jobs;
    jobs.start(QStringLiteral("/usr/bin/python3"),
        { kestrove::testing::fixturePath(QStringLiteral("fake_jobs_server.py")), script, record });
    ASSERT_TRUE(jobs.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return jobs.canReadLine(); }, 10000));
    // The server's first line of output is the port it listens on. Anything that is not a number
    // becomes 0 and fails the next check.
    const int jobsPort = QString::fromUtf8(jobs.readLine()).trimmed().toInt();
    ASSERT_GT(jobsPort, 0);

    startApp();
    QDir(m_dir.path()).mkpath(QStringLiteral("project"));
    m_app->model().addWorkspace(m_dir.filePath(QStringLiteral("project")));
    go("orchestration");
    ASSERT_NE(find(QStringLiteral("fleetPage")), nullptr);
    auto *fleetPage = m_settings->page();
    ASSERT_NE(fleetPage, nullptr);
    // One host is listed before any is added, and it offers no button to remove it.
    EXPECT_EQ(all(m_window->contentItem(), QStringLiteral("hostRow")).size(), 1);
    EXPECT_EQ(find(QStringLiteral("removeHostButton")), nullptr);
    EXPECT_EQ(find(QStringLiteral("dispatchButton")), nullptr);

    // The form is filled through the presenter's properties instead of by typing. Adding the host
    // must then clear the address and the token but keep the name.
    m_settings->setProperty("fleetName", QStringLiteral("Build box"));
    m_settings->setProperty("fleetEndpoint", QStringLiteral("http://127.0.0.1:%1").arg(jobsPort));
    m_settings->setProperty("fleetToken", QStringLiteral("jobs-key-7f3a"));
    click(QStringLiteral("addHostButton"));
    EXPECT_TRUE(m_settings->property("fleetEndpoint").toString().isEmpty());
    EXPECT_TRUE(m_settings->property("fleetToken").toString().isEmpty());
    EXPECT_EQ(m_settings->property("fleetName").toString(), QStringLiteral("Build box"));
    ASSERT_TRUE(waitUntil(
        [&] { return all(m_window->contentItem(), QStringLiteral("hostRow")).size() == 2; },
        10000));
    EXPECT_TRUE(waitUntil(
        [&] {
            // The added host is the second row, hence index 1. Its pill turns to "Online" only
            // after the app has contacted the jobs server.
            const auto rows = all(m_window->contentItem(), QStringLiteral("hostPill"));
            return rows.size() == 2
                && rows.at(1)->property("text").toString() == QStringLiteral("Online");
        },
        15000));
    auto *controller = dynamic_cast<fleet::FleetController *>(&m_app->model().fleet());
    ASSERT_NE(controller, nullptr);
    // Pending writes are completed first, so that the file read next holds the new host. It must
    // contain the name but not the token.
    controller->flushWrites();
    QFile fleetFile(model::OrchestrationStore::url(model::OrchestrationStore::kFleetFile));
    ASSERT_TRUE(fleetFile.open(QIODevice::ReadOnly)) << fleetFile.fileName().toStdString();
    const QByteArray fleetBytes = fleetFile.readAll();
    EXPECT_TRUE(fleetBytes.contains("Build box"));
    EXPECT_FALSE(fleetBytes.contains("jobs-key-7f3a"));

    // "Dispatch" stays disabled for blanks.
    ASSERT_NE(find(QStringLiteral("dispatchButton")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("dispatchButton"))->isEnabled());
    m_settings->setProperty("fleetDispatchPrompt", QStringLiteral("  \n "));
    // The host is chosen by its id as text, without braces and in capitals. From here each case
    // changes one field: a blank prompt with a host is refused, a real prompt with a host is
    // accepted, and the same prompt without a host is refused.
    m_settings->setProperty("fleetDispatchHost",
        m_app->model().fleetHosts().first().id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(find(QStringLiteral("dispatchButton"))->isEnabled());
    m_settings->setProperty("fleetDispatchPrompt", QStringLiteral("Run the tests"));
    EXPECT_TRUE(find(QStringLiteral("dispatchButton"))->isEnabled());
    m_settings->setProperty("fleetDispatchHost", QString());
    EXPECT_FALSE(find(QStringLiteral("dispatchButton"))->isEnabled());

    // A recipe in the selected project.
    ASSERT_TRUE(m_app->model().selectedWorkspaceID().has_value());
    m_settings->setProperty("automationName", QStringLiteral("Nightly check"));
    m_settings->setProperty("automationPrompt", QStringLiteral("Look for failing tests."));
    click(QStringLiteral("createRecipeButton"));
    ASSERT_EQ(m_app->model().automations().size(), 1);
    EXPECT_EQ(
        m_app->model().automations().first().workspaceID, *m_app->model().selectedWorkspaceID());
    EXPECT_TRUE(m_settings->property("automationName").toString().isEmpty());
    EXPECT_EQ(text(QStringLiteral("recipeName")), QStringLiteral("Nightly check"));
    // The expected text goes through DesktopWords::say, so the row must show what that returns and
    // not the literal itself.
    EXPECT_EQ(text(QStringLiteral("recipeDetail")),
        kestrove::platform::DesktopWords::say(QStringLiteral("Manual · Codex · This Mac")));
    controller->flushWrites();
    QFile automations(model::OrchestrationStore::url(model::OrchestrationStore::kAutomationsFile));
    ASSERT_TRUE(automations.open(QIODevice::ReadOnly)) << automations.fileName().toStdString();
    EXPECT_TRUE(automations.readAll().contains("Nightly check"));

    // "Run now": a new task "Automation · <name>" in the recipe's project, and the runtime
    // gets the safety preamble followed by the prompt.
    const QString codexRecord = m_dir.filePath(QStringLiteral("codex-record.jsonl"));
    // The replies follow the order in which the app must ask: initialize, then thread/start, which
    // returns thread T1, then turn/start, which returns turn U1.
    const QJsonArray codexScript = QJsonDocument::fromJson(R"([
        {"expect": {"method": "initialize"}, "skip": true},
        {"reply": {"userAgent": "codex"}},
        {"expect": {"method": "thread/start"}, "skip": true},
        {"reply": {"thread": {"id": "T1"}}},
        {"expect": {"method": "turn/start"}, "skip": true},
        {"reply": {"turn": {"id": "U1"}}}
    ])")
                                       .array();
    // Must be set before the recipe runs, so that the app starts the scripted peer as its codex
    // program. The setting is shared, so it is removed again once the prompt has been checked.
    platform::UserDefaults::shared().setValue(QStringLiteral("codexExecutablePath"),
        kestrove::testing::makeScriptedPeer(m_dir.filePath(QStringLiteral("bin")),
            QStringLiteral("codex"), codexScript, codexRecord));
    const QUuid projectID = *m_app->model().selectedWorkspaceID();
    // Searches only the project selected when the recipe was made, so a task created in another
    // project would not be found. The result is a copy taken at the time of the call, so each use
    // looks at the current state.
    const auto automationTask = [&]() -> std::optional<model::ChatThread> {
        for (const auto &workspace : m_app->model().workspaces()) {
            if (workspace.id != projectID)
                continue;
            for (const auto &thread : workspace.threads) {
                if (thread.title == QStringLiteral("Automation \u00B7 Nightly check"))
                    return thread;
            }
        }
        return std::nullopt;
    };
    // Shows that no such task exists yet, so the one found after the click was made by it. That
    // second check does not wait: the task must exist as soon as the click returns.
    EXPECT_FALSE(automationTask().has_value());
    click(QStringLiteral("runRecipeButton"));
    ASSERT_TRUE(automationTask().has_value());
    EXPECT_EQ(automationTask()->preferredProvider, model::AgentProvider::codex);
    QString sent;
    EXPECT_TRUE(waitUntil(
        [&] {
            // The record is read anew on each poll, since the peer adds to it as messages arrive.
            // The prompt is the text of the first input item of turn/start.
            for (const auto &line : kestrove::testing::readPeerRecord(codexRecord).received) {
                if (line.value(QStringLiteral("method")).toString() == QStringLiteral("turn/start"))
                    sent = line.value(QStringLiteral("params"))
                               .toObject()
                               .value(QStringLiteral("input"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("text"))
                               .toString();
            }
            return !sent.isEmpty();
        },
        30000));
    // Other text may come before the preamble, but the preamble and the prompt must follow each
    // other directly and end the message.
    EXPECT_TRUE(sent.endsWith(
        model::AutomationRecipe::safetyParagraph() + QStringLiteral("Look for failing tests.")))
        << sent.toStdString();
    platform::UserDefaults::shared().remove(QStringLiteral("codexExecutablePath"));

    // Closing the server's standard input comes before the wait, which lasts at most five seconds.
    // A QProcess still running when it is destroyed is killed.
    jobs.closeWriteChannel();
    jobs.waitForFinished(5000);
}

} // namespace
