#pragma once

// The remote client's views over a remote model: either fed snapshots by hand through a
// transport that delivers them like the real client, or paired with a real host on
// loopback (RemoteHostFixture). The detail pane is loaded offscreen with real QML.

#include "../../remote/RemoteHostFixture.h"

#include "platform/MessageSpeechController.h"
#include "platform/TerminalHandoff.h"
#include "remote/MacRemoteModel.h"
#include "support/RemoteStorage.h"
#include "ui/remote/RemoteDeferred.h"
#include "ui/remote/RemoteTranscriptPresenter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kestrove::ui::remote::testing {

using kestrove::remote::MacRemoteConnectionState;
using kestrove::remote::MacRemoteModel;
using kestrove::remote::MacRemotePairing;
using kestrove::remote::MacRemoteRoute;
using kestrove::remote::MacRemoteTransport;
using kestrove::remote::RemoteChatAttachment;
using kestrove::remote::RemoteChatEntry;
using kestrove::remote::RemoteEnvelope;
using kestrove::remote::RemoteSnapshot;
using kestrove::remote::RemoteThread;
using kestrove::remote::RemoteWorkspace;
using kestrove::testing::waitUntil;

// Delivers what the test posts on a later turn of the main loop, like the real client,
// and keeps every envelope the model sends.
class SnapshotTransport final : public MacRemoteTransport
{
public:
    void start(const MacRemotePairing &) override { openGeneration(); }
    void stop() override
    {
        deliverState(openGeneration(), MacRemoteConnectionState::disconnected());
    }
    void send(const RemoteEnvelope &envelope) override { sent << envelope; }

    void postState(const MacRemoteConnectionState &state)
    {
        deliverState(currentGeneration(), state);
    }
    void postReady() { deliverReady(currentGeneration()); }
    void postMessage(const RemoteEnvelope &envelope)
    {
        deliverMessage(currentGeneration(), envelope);
    }

    QStringList sentTypes() const
    {
        QStringList types;
        for (const auto &e : sent)
            types << e.type;
        return types;
    }

    QList<RemoteEnvelope> sent;
};

inline RemoteChatEntry hostEntry(const QString &id, const QString &kind, const QString &text,
    std::optional<QString> title = std::nullopt, std::optional<QString> status = std::nullopt,
    std::optional<QString> provider = std::nullopt)
{
    RemoteChatEntry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    e.title = std::move(title);
    e.status = std::move(status);
    e.provider = std::move(provider);
    e.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return e;
}

inline RemoteThread hostThread(const QString &id, QList<RemoteChatEntry> entries = {},
    const QString &title = QStringLiteral("Fix the parser"))
{
    RemoteThread t;
    t.id = id;
    t.title = title;
    t.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    t.updatedAt = t.createdAt;
    t.entries = std::move(entries);
    return t;
}

inline RemoteWorkspace hostWorkspace(
    const QString &id, QList<RemoteThread> threads, const QString &name = QStringLiteral("atlas"))
{
    RemoteWorkspace w;
    w.id = id;
    w.name = name;
    w.path = QStringLiteral("/host/") + name;
    w.threads = std::move(threads);
    return w;
}

inline RemoteSnapshot hostSnapshot(
    QList<RemoteWorkspace> workspaces, const QString &status = QStringLiteral("ready"))
{
    RemoteSnapshot s;
    s.hostName = QStringLiteral("Test Box");
    s.generatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    s.connectionStatus = status;
    s.activeProviderLabel = QStringLiteral("Codex");
    s.workspaces = std::move(workspaces);
    if (!s.workspaces.isEmpty()) {
        s.selectedWorkspaceID = s.workspaces.first().id;
        if (!s.workspaces.first().threads.isEmpty())
            s.selectedThreadID = s.workspaces.first().threads.first().id;
    }
    return s;
}

// A speech engine that speaks nothing and ends an utterance only when told to.
class SilentSpeechEngine final : public platform::SpeechEngine
{
public:
    quint64 speak(const QString &text) override
    {
        spoken.append(text);
        return ++last;
    }
    void stop() override { ++stops; }
    QStringList spoken;
    quint64 last = 0;
    int stops = 0;
};

// What the remote views need besides a host: a memory clipboard, a silent speech
// controller, deferred steps the test runs by hand, and the pane in a window.
class RemoteViewParts
{
public:
    struct Deferred
    {
        int ms;
        QPointer<QObject> context;
        std::function<void()> step;
    };

    void setUpParts()
    {
        m_clipboard = std::make_shared<platform::MemoryClipboard>();
        platform::Clipboard::setShared(m_clipboard);
        auto engine = std::make_unique<SilentSpeechEngine>();
        m_speechEngine = engine.get();
        m_speech = std::make_unique<platform::MessageSpeechController>(std::move(engine));
        RemoteTranscriptPresenter::setSpeechController(m_speech.get());
        RemoteDeferred::setScheduler([this](int ms, QObject *context, std::function<void()> step) {
            m_deferred.push_back({ ms, context, std::move(step) });
        });
    }

    void tearDownParts()
    {
        delete m_rootItem;
        m_rootItem = nullptr;
        QCoreApplication::processEvents();
        delete m_window;
        m_window = nullptr;
        m_qml.reset();
        RemoteDeferred::setScheduler({});
        RemoteTranscriptPresenter::setSpeechController(nullptr);
        m_speech.reset();
        platform::Clipboard::setShared(nullptr);
    }

    // Runs the deferred steps of `ms` milliseconds scheduled so far, in order.
    int runDeferred(int ms)
    {
        int ran = 0;
        auto pending = std::move(m_deferred);
        m_deferred.clear();
        for (auto &step : pending) {
            if (step.ms != ms) {
                m_deferred.push_back(std::move(step));
                continue;
            }
            if (step.context) {
                step.step();
                ++ran;
            }
        }
        return ran;
    }

    // The detail pane over `remote`, in a window of that size.
    QQuickItem *showDetail(MacRemoteModel &remote, double width = 1000, double height = 700)
    {
        return showView(remote, "MacRemoteDetail", width, height);
    }

    // One of the remote module's views (`type`) over `remote`, in a window of that size.
    QQuickItem *showView(MacRemoteModel &remote, const char *type, double width, double height)
    {
        m_qml = std::make_unique<QQmlEngine>();
        m_qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = new QQuickWindow;
        m_window->resize(int(width), int(height));
        QQmlComponent component(m_qml.get());
        component.setData(QByteArray("import QtQuick\nimport Kestrove.Remote\n") + type + " {}\n",
            QUrl(QStringLiteral("qrc:/remote-test.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return nullptr;
        auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            { { QStringLiteral("remote"), QVariant::fromValue<QObject *>(&remote) } }));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        root->setParentItem(m_window->contentItem());
        m_rootItem = root;
        root->setWidth(width);
        root->setHeight(height);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        settle();
        return root;
    }

    // A few turns of the loop, so bindings, loaders and layouts catch up.
    void settle(int ms = 60)
    {
        QTest::qWait(ms);
        QCoreApplication::processEvents();
    }

    // By object name, through the object tree and then the visual tree (list rows and
    // repeated items are only the latter's children).
    template <typename T = QQuickItem> T *find(const QString &name) const
    {
        if (!m_rootItem)
            return nullptr;
        if (T *found = m_rootItem->findChild<T *>(name))
            return found;
        return qobject_cast<T *>(findVisual(m_rootItem, name));
    }
    static QQuickItem *findVisual(QQuickItem *under, const QString &name)
    {
        if (under->objectName() == name)
            return under;
        for (QQuickItem *child : under->childItems()) {
            if (QQuickItem *found = findVisual(child, name))
                return found;
        }
        return nullptr;
    }
    QString textOf(const QString &name) const
    {
        QObject *item = find<QObject>(name);
        return item ? item->property("text").toString() : QString();
    }
    bool shown(const QString &name) const
    {
        auto *item = find<QQuickItem>(name);
        return item && item->isVisible();
    }
    // Clicks an item's centre in the window.
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        settle(20);
    }

    std::shared_ptr<platform::MemoryClipboard> m_clipboard;
    SilentSpeechEngine *m_speechEngine = nullptr;
    std::unique_ptr<platform::MessageSpeechController> m_speech;
    std::vector<Deferred> m_deferred;
    std::unique_ptr<QQmlEngine> m_qml;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_rootItem = nullptr;
};

// A remote model fed by the test's own snapshots.
class RemoteSnapshotFixture : public ::testing::Test, public RemoteViewParts
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        QFile::remove(MacRemoteModel::savedPairingPath());
        QFile::remove(MacRemoteModel::composerDraftsPath());
        setUpParts();
        auto transport = std::make_unique<SnapshotTransport>();
        m_transport = transport.get();
        m_remote = std::make_unique<MacRemoteModel>(std::move(transport), false);
        kestrove::testing::waitForStorage(*m_remote);
    }
    void TearDown() override
    {
        tearDownParts();
        kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        QFile::remove(MacRemoteModel::savedPairingPath());
        platform::SecretStore::setShared(nullptr);
    }

    // Paired and connected, with no snapshot yet.
    void connectHost()
    {
        m_remote->setPairingInput(QStringLiteral("kestrove://pair?host=127.0.0.1&port=7420&key=")
            + QString::fromLatin1(
                QByteArray(32, '\x07')
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral("&name=Test%20Box"));
        m_remote->connect();
        m_transport->postState(MacRemoteConnectionState::connected(MacRemoteRoute::lan));
        m_transport->postReady();
        ASSERT_TRUE(waitUntil([&] { return m_remote->isConnected(); }));
    }

    void deliver(const RemoteSnapshot &snapshot)
    {
        RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = snapshot;
        m_transport->postMessage(envelope);
        ASSERT_TRUE(waitUntil([&] { return m_remote->snapshot() == snapshot; }));
    }

    std::unique_ptr<MacRemoteModel> m_remote;
    SnapshotTransport *m_transport = nullptr;
};

} // namespace kestrove::ui::remote::testing
