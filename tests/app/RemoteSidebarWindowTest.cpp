// The remote sidebar and the pairing screen in the real window, offscreen, paired with a
// second kestrove hosting on loopback.
#include "FakeUpdateFramework.h"
#include "FirstStart.h"
#include "PairedHost.h"
#include "app/KestroveApp.h"
#include "engine/AppModel.h"
#include "platform/DesktopWords.h"
#include "relay/RelayTestSupport.h"
#include "relay/TrustedLoopbackCertificate.h"
#include "remote/MacRemoteModel.h"
#include "support/FocusRingProbe.h"
#include "support/FocusSupport.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

using kestrove::app::KestroveApp;
using kestrove::model::AppSection;
using kestrove::testing::PairedHost;
using kestrove::testing::waitUntil;

namespace {

class RemoteSidebarWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kestrove::testing::prepareFirstStart();
        m_host = std::make_unique<PairedHost>(QStringLiteral("Studio"));
        ASSERT_TRUE(m_host->waitListening());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_atlas = m_host->addProject(QStringLiteral("Atlas"));
        m_parser = PairedHost::thread(QStringLiteral("Refactor the parser"),
            { QStringLiteral("Split the lexer out of the parser."), QStringLiteral("Done.") },
            now.addSecs(-300));
        m_host->setThreads(m_atlas,
            { m_parser, PairedHost::thread(QStringLiteral("Write notes"), {}, now.addSecs(-600)) });
        m_host->addProject(QStringLiteral("Project 10"));
        m_host->addProject(QStringLiteral("project 2"));
        m_app = std::make_unique<KestroveApp>(std::make_unique<FakeUpdateFramework>());
        ASSERT_TRUE(m_app->start());
        m_window = qobject_cast<QQuickWindow *>(m_app->mainWindow());
        ASSERT_NE(m_window, nullptr);
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        m_app->model().setSelectedSection(AppSection::remote);
        settle();
    }
    void TearDown() override
    {
        m_app.reset();
        m_host.reset();
        while (!QThreadPool::globalInstance()->waitForDone(20))
            QCoreApplication::processEvents();
    }

    kestrove::remote::MacRemoteModel &remote() { return m_app->remote(); }

    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
    {
        if (!item)
            return;
        if (item->objectName() == name && item->isVisible())
            found.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, name, found);
    }
    // The visible item of that name, or none.
    QQuickItem *find(const QString &name)
    {
        QList<QQuickItem *> found;
        collect(m_window->contentItem(), name, found);
        return found.isEmpty() ? nullptr : found.first();
    }
    QString text(const QString &name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, center.toPoint());
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        QTest::qWait(30);
    }
    void focusAndType(const QString &name, const QString &typed)
    {
        QQuickItem *field = find(name);
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        for (const QChar c : typed)
            QTest::keyClick(m_window, c.toLatin1());
        settle();
    }
    // Pairs through the screen: the link pasted, then Return.
    void pairByLink()
    {
        QGuiApplication::clipboard()->setText(m_host->link());
        click(find(QStringLiteral("remotePasteButton")));
        find(QStringLiteral("remotePairingField"))->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return remote().hasSnapshot(); }, 15000));
        settle();
    }

    std::unique_ptr<PairedHost> m_host;
    QUuid m_atlas;
    kestrove::model::ChatThread m_parser;
    std::unique_ptr<KestroveApp> m_app;
    QQuickWindow *m_window = nullptr;
};

} // namespace

TEST_F(RemoteSidebarWindow, PairingScreenStatesAndConnectByLink)
{
    ASSERT_NE(find(QStringLiteral("remotePairingView")), nullptr);
    EXPECT_EQ(text(QStringLiteral("remoteConnectButton")),
        kestrove::platform::DesktopWords::say(QStringLiteral("Pair this Mac")));
    EXPECT_FALSE(find(QStringLiteral("remoteConnectButton"))->isEnabled());
    EXPECT_EQ(find(QStringLiteral("remoteForgetButton")), nullptr);
    EXPECT_EQ(find(QStringLiteral("remotePairingStatus")), nullptr);
    // The sidebar without a snapshot: the empty state and the footer say the same.
    EXPECT_EQ(text(QStringLiteral("remoteEmptyState")), QStringLiteral("Not connected"));
    EXPECT_EQ(text(QStringLiteral("remoteConnectionLine")), QStringLiteral("Not connected"));
    EXPECT_EQ(text(QStringLiteral("remoteHostName")),
        kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac")));

    focusAndType(QStringLiteral("remotePairingField"), QStringLiteral("   "));
    EXPECT_EQ(text(QStringLiteral("remoteConnectButton")),
        kestrove::platform::DesktopWords::say(QStringLiteral("Connect to host Mac")));
    EXPECT_FALSE(find(QStringLiteral("remoteConnectButton"))->isEnabled());
    EXPECT_NE(find(QStringLiteral("remoteForgetButton")), nullptr);

    // Tab goes on from the field past the disabled Connect to Forget, a link that still wears
    // the keyboard's outline; Space forgets.
    QTest::keyClick(m_window, Qt::Key_Tab);
    ASSERT_EQ(m_window->activeFocusItem(), find(QStringLiteral("remoteForgetButton")));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(m_window->activeFocusItem()));
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(text(QStringLiteral("remotePairingField")), QString());

    // A link that does not parse: "Connection problem", and the message for the banner.
    focusAndType(QStringLiteral("remotePairingField"), QStringLiteral("kestrove://pair?host="));
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return text(QStringLiteral("remotePairingStatusText")) == u"Connection problem"; }));
    EXPECT_FALSE(remote().errorMessageText().isEmpty());

    // Forget empties the field and, once the link reports it stopped, drops the status row.
    click(find(QStringLiteral("remoteForgetButton")));
    EXPECT_EQ(text(QStringLiteral("remotePairingField")), QString());
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("remotePairingStatus")) == nullptr; }));
    EXPECT_EQ(find(QStringLiteral("remoteForgetButton")), nullptr);

    // The host's link pasted: the key never shows; Return connects and the snapshot
    // replaces the screen.
    const QString key = QUrlQuery(QUrl(m_host->link())).queryItemValue(QStringLiteral("key"));
    ASSERT_FALSE(key.isEmpty());
    QGuiApplication::clipboard()->setText(m_host->link());
    click(find(QStringLiteral("remotePasteButton")));
    EXPECT_FALSE(text(QStringLiteral("remotePairingField")).contains(key));
    EXPECT_TRUE(text(QStringLiteral("remotePairingField"))
                    .contains(QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022")));
    // Every status the row shows on the way, as the screen's presenter gives it.
    QObject *presenter = m_window->findChild<QObject *>(QStringLiteral("remotePairingPresenter"));
    ASSERT_NE(presenter, nullptr);
    QStringList shown;
    const auto record
        = QObject::connect(&remote(), &kestrove::remote::MacRemoteModel::connectionStateChanged,
            presenter, [&] { shown << presenter->property("statusText").toString(); });
    find(QStringLiteral("remotePairingField"))->forceActiveFocus();
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return remote().hasSnapshot(); }, 15000));
    QObject::disconnect(record);
    EXPECT_EQ(shown.value(0), QStringLiteral("Connecting…"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Direct on local network")));
    settle();
    EXPECT_EQ(find(QStringLiteral("remotePairingView")), nullptr);
}

TEST_F(RemoteSidebarWindow, ListsTheHostAndOpensItsWork)
{
    pairByLink();
    EXPECT_EQ(text(QStringLiteral("remoteHostName")), QStringLiteral("Studio"));
    EXPECT_EQ(text(QStringLiteral("remoteRouteBadge")), QStringLiteral("LAN"));
    EXPECT_EQ(
        text(QStringLiteral("remoteConnectionLine")), QStringLiteral("Direct on local network"));
    EXPECT_TRUE(find(QStringLiteral("remoteNewTask"))->isEnabled());

    // Projects in order: General, then by name with numbers by value; all collapsed.
    QList<QQuickItem *> sections;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName().startsWith(QLatin1String("workspaceSection:")) && item->isVisible())
            sections.append(item);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(find(QStringLiteral("macRemoteSidebar")));
    std::sort(sections.begin(), sections.end(),
        [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    QStringList order;
    for (QQuickItem *s : sections)
        order << s->objectName().mid(17);
    EXPECT_EQ(order, (QStringList { "General", "Atlas", "project 2", "Project 10" }));
    const QString parserRow = QStringLiteral("threadRow:") + kestrove::model::uuidText(m_parser.id);
    EXPECT_EQ(find(parserRow), nullptr);

    // Open Atlas, click its task: the task is selected here and on the host.
    QQuickItem *atlas = sections.at(1);
    QList<QQuickItem *> expand;
    collect(atlas, QStringLiteral("workspaceExpandButton"), expand);
    ASSERT_FALSE(expand.isEmpty());
    click(expand.first());
    ASSERT_NE(find(parserRow), nullptr);
    click(find(parserRow));
    EXPECT_EQ(remote().selectedThreadIDText(), kestrove::model::uuidText(m_parser.id));
    ASSERT_TRUE(waitUntil([&] { return m_host->model().selectedThreadID() == m_parser.id; }));

    // Search: a message hit opens its task and asks the transcript to scroll to it.
    focusAndType(QStringLiteral("remoteSearchField"), QStringLiteral("lexer"));
    EXPECT_EQ(text(QStringLiteral("remoteResultCount")), QStringLiteral("1"));
    const QString hitName = QStringLiteral("remoteSearchHit:")
        + kestrove::model::uuidText(m_parser.id) + QLatin1Char('-') + m_parser.entries.first().id;
    QQuickItem *hit = find(hitName);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->property("tooltip").toString(),
        QStringLiteral("Open matching host message for \u2018lexer\u2019"));
    // Tab goes on from the field to the hit, outlined; Space opens it as a click would.
    EXPECT_FALSE(kestrove::testing::showsFocusRing(hit));
    ASSERT_TRUE(kestrove::testing::tabTo(m_window, hit, 5));
    EXPECT_TRUE(kestrove::testing::showsFocusRing(hit));
    QTest::keyClick(m_window, Qt::Key_Space);
    EXPECT_EQ(remote().selectedThreadIDText(), kestrove::model::uuidText(m_parser.id));
    EXPECT_EQ(remote().transcriptNavigationEntryID(), m_parser.entries.first().id);
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    focusAndType(QStringLiteral("remoteSearchField"), QStringLiteral("zzzz"));
    EXPECT_NE(find(QStringLiteral("remoteNoHits")), nullptr);
    click(find(QStringLiteral("remoteSearchClear")));
    EXPECT_EQ(find(QStringLiteral("remoteNoHits")), nullptr);
    EXPECT_NE(find(parserRow), nullptr);

    // Refresh asks the host for a snapshot.
    const int snapshots = m_host->host().snapshotCount();
    click(find(QStringLiteral("remoteRefreshButton")));
    ASSERT_TRUE(waitUntil([&] { return m_host->host().snapshotCount() > snapshots; }));

    // The host goes away: the last snapshot stays, without the badge and New task.
    m_host->model().setRemoteEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !remote().isConnected(); }, 15000));
    settle();
    EXPECT_TRUE(remote().hasSnapshot());
    EXPECT_NE(find(parserRow), nullptr);
    EXPECT_EQ(find(QStringLiteral("remoteRouteBadge")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("remoteNewTask"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("remoteRefreshButton"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("remoteConnectionLine")), QStringLiteral("Reconnecting\u2026"));
}

// Typing a query while the lists are scrolled down shows the results from their top.
TEST_F(RemoteSidebarWindow, ANewQueryShowsItsResultsFromTheTop)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 60; ++i) {
        const QUuid project = m_host->addProject(QStringLiteral("Extra %1").arg(i));
        m_host->setThreads(project,
            { PairedHost::thread(QStringLiteral("Extra task %1").arg(i),
                { QStringLiteral("Keep the lexer small.") }, now.addSecs(-i)) });
    }
    pairByLink();
    QQuickItem *content = find(QStringLiteral("remoteNavigatorContent"));
    ASSERT_NE(content, nullptr);
    auto *flickable = content->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flickable, nullptr);
    const qreal bottom = flickable->property("contentHeight").toReal() - flickable->height();
    ASSERT_GT(bottom, 0);
    flickable->setProperty("contentY", bottom);
    settle();
    ASSERT_GT(flickable->property("contentY").toReal(), 0);

    // The results are longer than where the lists were: nothing but the query moves them.
    focusAndType(QStringLiteral("remoteSearchField"), QStringLiteral("lexer"));
    EXPECT_NE(find(QStringLiteral("remoteSearchResults")), nullptr);
    ASSERT_GT(flickable->property("contentHeight").toReal() - flickable->height(), bottom);
    EXPECT_EQ(flickable->property("contentY").toReal(), 0);

    // A hit's title takes its room before the project beside it.
    const QUuid atlas = m_host->addProject(QStringLiteral("Atlas"));
    m_host->setThreads(atlas,
        { PairedHost::thread(QStringLiteral("Refactor the parser"),
            { QStringLiteral("Split the lexer out of the parser.") }, now.addSecs(60)) });
    focusAndType(QStringLiteral("remoteSearchField"), QStringLiteral(" out"));
    QQuickItem *title = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        title = find(QStringLiteral("remoteHitTitle"));
        return title && title->property("text").toString() == QStringLiteral("Refactor the parser");
    }));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Refactor the parser"));
    EXPECT_FALSE(title->property("truncated").toBool())
        << title->width() << " of " << title->implicitWidth() << " in "
        << title->parentItem()->width();
}

TEST_F(RemoteSidebarWindow, AShortCodeIsLookedUpAtTheRelay)
{
    kestrove::remote::testing::TrustedLoopbackCertificate certificate;
    ASSERT_TRUE(certificate.make());
    kestrove::testing::RelayProcess relay;
    relay.setExtraArguments(certificate.relayArguments());
    ASSERT_TRUE(relay.start());
    PairedHost coded(QStringLiteral("Coded"), relay.url());
    ASSERT_TRUE(coded.waitListening());
    // The deadlines only guard against a hang: a loaded machine can take many seconds to
    // start the relay's TLS and answer the code's lookup.
    ASSERT_TRUE(waitUntil([&] { return !coded.host().pairingCodeText().isEmpty(); }, 60000));
    const QString code = coded.host().pairingCodeText();
    qputenv("KESTROVE_RELAY_URL", relay.url().toString().toUtf8());

    // Typed the way people type it: lower case, with a hyphen.
    focusAndType(QStringLiteral("remotePairingField"),
        code.left(4).toLower() + QLatin1Char('-') + code.mid(4).toLower());
    QTest::keyClick(m_window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return remote().hasSnapshot(); }, 60000));
    qunsetenv("KESTROVE_RELAY_URL");
    settle();
    EXPECT_EQ(remote().hostName(), QStringLiteral("Coded"));
    EXPECT_EQ(text(QStringLiteral("remoteHostName")), QStringLiteral("Coded"));
    EXPECT_TRUE(remote().pairingInput().startsWith(QStringLiteral("kestrove://")));
    // The resolved link stays in the model; the screen, back after a disconnect, masks its key.
    remote().disconnect(false);
    settle();
    const QString key
        = QUrlQuery(QUrl(remote().pairingInput())).queryItemValue(QStringLiteral("key"));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_FALSE(text(QStringLiteral("remotePairingField")).contains(key));
    EXPECT_EQ(text(QStringLiteral("remoteConnectButton")),
        kestrove::platform::DesktopWords::say(QStringLiteral("Connect to host Mac")));
    // A keystroke in the masked field starts a new entry.
    focusAndType(QStringLiteral("remotePairingField"), QStringLiteral("x"));
    EXPECT_EQ(text(QStringLiteral("remotePairingField")), QStringLiteral("x"));
    EXPECT_EQ(remote().pairingInput(), QStringLiteral("x"));
}
