/*
 * Builds a complete application model around a real fleet controller and replaces what lies
 * outside it with parts the test controls. A test calls startFleet(), registers hosts with
 * addHost(), and then either plays the remote side through the latest client log or waits for a
 * JobsServer's replies with waitForReplies(). The model owns the controller and the pipeline,
 * while the fixture keeps plain pointers to them that are valid only as long as the model lives.
 * stopFleet() followed by startFleet() gives a restart that reads the stored files again.
 */
#pragma once

// The fleet over an application model with the prompt pipeline, a temporary Git project,
// fake agent runtimes, a fake clock, an in-memory secret store, a hand-fired ticker,
// scripted paired-host clients and fake jobs servers on loopback.

#include "engine/PipelineFixture.h"

#include "fleet/FleetController.h"
#include "model/FleetCredentialStore.h"
#include "model/OrchestrationStore.h"
#include "safety/GitWorkspaceService.h"
#include "support/OfflineModelEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace kestrove::fleet::testing {

using engine::AppModel;
using engine::AppModelEnvironment;
using engine::PromptPipeline;
using engine::TurnPipelineShare;
using kestrove::testing::waitUntil;
using model::AgentProvider;

// Fires the scheduler's tick when the test says so.
class ManualTicker final : public AutomationTicker
{
public:
    // The slot belongs to the caller and must outlive the ticker; the fixture passes the address
    // of its m_tick.
    explicit ManualTicker(std::function<void()> *slot)
        : m_slot(slot)
    {
    }
    // Nothing is scheduled here: the callback is just stored, and runs when tick() calls it. The
    // slot is not cleared when the ticker ends, so tick() should be used only while the fleet is
    // running.
    void start(std::function<void()> onTick) override { *m_slot = std::move(onTick); }

private:
    std::function<void()> *m_slot;
};

// A paired-host client that records what the fleet does with it; the test plays the host.
class ScriptedClient final : public FleetRemoteClient
{
public:
    // Shared by the client and the fixture, so the counts and sent messages can still be read
    // after the fleet has destroyed the client.
    struct Log
    {
        QString link;
        int starts = 0;
        int stops = 0;
        QList<remote::RemoteEnvelope> sent;
        // The live client, whose callbacks the test calls as the host would; null once
        // the fleet let it go.
        FleetRemoteClient *client = nullptr;
    };
    explicit ScriptedClient(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
        m_log->client = this;
    }
    ~ScriptedClient() override { m_log->client = nullptr; }
    void start() override { ++m_log->starts; }
    void send(const remote::RemoteEnvelope &envelope) override { m_log->sent.append(envelope); }
    // Stopping is only counted and does not clear the client pointer. That happens in the
    // destructor, so a test can tell a stopped client from a destroyed one.
    void stop() override { ++m_log->stops; }

private:
    std::shared_ptr<Log> m_log;
};

// A fake jobs server process on 127.0.0.1 (tests/fixtures/fake_jobs_server.py).
class JobsServer
{
public:
    // Writes the script to a file, starts the server process and blocks until it has printed its
    // port, so base() can be used as soon as the constructor returns.
    JobsServer(const QString &dir, const QJsonObject &script, bool tls = false,
        const QString &cert = {}, const QString &key = {})
    {
        // The counter gives each server in this process its own script and record files, so
        // several can share one directory.
        static int counter = 0;
        const QString name = QStringLiteral("jobs-%1").arg(++counter);
        m_record = dir + QLatin1Char('/') + name + QStringLiteral("-record.jsonl");
        const QString scriptPath = dir + QLatin1Char('/') + name + QStringLiteral("-script.json");
        kestrove::testing::writeFile(scriptPath, QJsonDocument(script).toJson());
        QStringList arguments { kestrove::testing::fixturePath(
                                    QStringLiteral("fake_jobs_server.py")),
            scriptPath, m_record };
        if (tls)
            arguments << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        EXPECT_TRUE(m_process.waitForStarted(10000));
        // A read may bring only part of a line, so this loops until a full line is there or 10
        // seconds pass with no new data. After a timeout or an early exit the text does not parse,
        // the port becomes 0 and the check below fails.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
        m_port = QString::fromUtf8(m_process.readLine()).trimmed().toInt();
        EXPECT_GT(m_port, 0);
        m_base = QStringLiteral("%1://127.0.0.1:%2")
                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                     .arg(m_port);
    }
    ~JobsServer()
    {
        // Closing its standard input is the server's cue to end. One that has not finished after 5
        // seconds is killed, and the second wait reaps it before the QProcess is destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return m_port; }
    QString base() const { return m_base; }
    // Reads the record file afresh at each call, so the result covers what the server has written
    // so far. It is empty while the file cannot be opened.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> lines;
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The newline that ends the last record leaves an empty piece after the split, which
            // would otherwise become an empty object.
            if (!line.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

private:
    QProcess m_process;
    QString m_record;
    QString m_base;
    int m_port = 0;
};

// A certificate authority made for the test run, and a server certificate for 127.0.0.1.
struct TestAuthority
{
    QString caPath;
    QString certPath;
    QString keyPath;

    static const TestAuthority &shared()
    {
        // A static local is made once, at first use, so the openssl commands run once per test
        // process and later fleets reuse the same files.
        static const TestAuthority authority = make();
        return authority;
    }

    QSslConfiguration trustingConfiguration() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // This replaces the default authorities rather than adding to them, so only certificates
        // signed by the test authority are accepted.
        configuration.setCaCertificates(QSslCertificate::fromPath(caPath));
        return configuration;
    }

private:
    // Runs one command inside the given directory, which lets the callers use bare file names. A
    // timeout or a nonzero exit fails the test and shows what openssl printed.
    static void openssl(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("openssl"), arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // The order matters: the authority's key and certificate come first, then the server's key and
    // signing request, and last the signature, which needs all of them.
    static TestAuthority make()
    {
        const QString dir = kestrove::testing::testHome() + QStringLiteral("/fleet-tls");
        QDir().mkpath(dir);
        // "-nodes" leaves the private keys unencrypted, so no command stops to ask for a
        // passphrase.
        const QStringList ec { QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes") };
        openssl(dir,
            QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                    QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Fleet Test CA"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") });
        openssl(dir,
            QStringList { QStringLiteral("req") } + ec
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"),
                    QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1") });
        kestrove::testing::writeFile(dir + QStringLiteral("/server.ext"),
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage="
            "serverAuth\n");
        openssl(dir,
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext") });
        return { dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/server.pem"),
            dir + QStringLiteral("/server.key") };
    }
};

class FleetFixture : public engine::testing::PipelineFixture
{
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        // Hosts stored by an earlier test would otherwise be loaded by the next startFleet().
        QDir(model::OrchestrationStore::folder()).removeRecursively();
        m_secrets = std::make_shared<platform::MemorySecretStore>();
        // The shared store is replaced before a model exists, so a model started later meets this
        // test's empty store.
        platform::SecretStore::setShared(m_secrets);
        m_clientLogs.clear();
    }

    void TearDown() override
    {
        // A test that blocked a Git snapshot lets it go before the pools are drained.
        if (m_release)
            m_release();
        PipelineFixture::TearDown();
    }

    FleetOptions fleetOptions()
    {
        FleetOptions options;
        // m_gitSnapshot is looked up at each call, so a test can set or change it while the fleet
        // is running.
        options.gitSnapshot = [this](const QString &path) {
            if (m_gitSnapshot)
                return m_gitSnapshot(path);
            return safety::GitWorkspaceService::snapshotNow(path);
        };
        options.makeTicker = [this] { return std::make_unique<ManualTicker>(&m_tick); };
        options.clientFactory = [this](const QString &link) -> std::unique_ptr<FleetRemoteClient> {
            // A null client stands for a link that does not parse. The host is still registered
            // but gets no entry in m_clientLogs.
            if (!link.startsWith(QLatin1String("kestrove://pair")))
                return nullptr;
            auto log = std::make_shared<ScriptedClient::Log>();
            log->link = link;
            m_clientLogs.append(log);
            return std::make_unique<ScriptedClient>(log);
        };
        // Unlike m_gitSnapshot, this is read once, when startFleet() builds the options, so a test
        // must set m_clientFactory before that call.
        if (m_clientFactory)
            options.clientFactory = m_clientFactory;
        // The options carry a plain pointer; m_secrets keeps the store alive.
        options.secrets = m_secrets.get();
        options.statusTimeoutMs = 3000;
        options.projectsTimeoutMs = 3000;
        options.jobTimeoutMs = 3000;
        options.tls = TestAuthority::shared().trustingConfiguration();
        options.saveDelayMs = 0;
        options.computerName = QStringLiteral("This Box");
        return options;
    }

    // Builds the model with the fleet; the project is added unless it is already listed.
    AppModel &startFleet()
    {
        AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(), m_clock);
        env.turnPipeline = [this](AppModel &model) -> std::unique_ptr<TurnPipelineShare> {
            auto pipeline = std::make_unique<PromptPipeline>(model, options());
            // Ownership passes to the model with the return. The pointer is kept so that tests can
            // reach the pipeline, and likewise m_fleet below.
            m_pipeline = pipeline.get();
            return pipeline;
        };
        const FleetOptions fleet = fleetOptions();
        env.fleet = [this, fleet](AppModel &model) -> std::unique_ptr<engine::FleetShare> {
            auto controller = std::make_unique<FleetController>(model, fleet);
            m_fleet = controller.get();
            return controller;
        };
        m_model = std::make_unique<AppModel>(std::move(env));
        // After a restart the project may already have been loaded from the stored list, and
        // adding it again is skipped.
        if (!projectWorkspace())
            m_model->addWorkspace(m_project);
        return *m_model;
    }

    // Ends the model (its files written) so that the next start reads them.
    void stopFleet()
    {
        // Both flushes need the living model, so they come before the reset. The controller dies
        // with the model, hence the cleared pointer. Waiting for the pool and then delivering
        // posted events lets leftover background work end here instead of running into the next
        // model.
        m_fleet->flushWrites();
        m_model->flushWorkspaceSaves();
        m_model.reset();
        m_fleet = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    std::optional<model::Workspace> projectWorkspace() const
    {
        for (const auto &workspace : m_model->workspaces()) {
            // The stored path is cleaned before comparing, so a trailing slash or a "." part does
            // not hide the project.
            if (QDir::cleanPath(workspace.path) == m_project)
                return workspace;
        }
        return std::nullopt;
    }

    void tick()
    {
        ASSERT_TRUE(m_tick);
        m_tick();
    }

    // Returns a copy of the host as it is now. Call it again after each step, since an earlier
    // copy does not follow the model.
    std::optional<model::FleetHost> host(const QUuid &id) const
    {
        for (const auto &candidate : m_model->fleetHosts()) {
            if (candidate.id == id)
                return candidate;
        }
        return std::nullopt;
    }
    // Registers a host and returns its id (the newest host).
    QUuid addHost(const QString &endpoint, const QString &key = {},
        const QString &name = QStringLiteral("Box"))
    {
        m_model->fleet().addFleetHost(name, model::FleetPlatform::linux_, endpoint, key);
        return m_model->fleetHosts().last().id;
    }
    // Waits for `count` jobs-server replies applied to the host.
    bool waitForReplies(const QUuid &hostID, int count, int timeoutMs = 8000)
    {
        // Counting starts with this call, so replies handled earlier are not included. A caller
        // can dispatch first and wait afterwards because the reply is handled once the event loop
        // runs inside waitUntil().
        int seen = 0;
        auto connection = QObject::connect(m_fleet, &FleetController::hostReplyHandled, m_fleet,
            [&](const QUuid &id) { seen += id == hostID ? 1 : 0; });
        const bool done = waitUntil([&] { return seen >= count; }, timeoutMs);
        // The slot refers to locals of this function, so it must be disconnected before returning,
        // on a timeout as well.
        QObject::disconnect(connection);
        return done;
    }
    QByteArray fleetFile()
    {
        // Pending writes are finished first, so the bytes returned reflect the current hosts.
        m_fleet->flushWrites();
        return kestrove::testing::readFile(
            model::OrchestrationStore::url(model::OrchestrationStore::kFleetFile));
    }

    std::shared_ptr<platform::MemorySecretStore> m_secrets;
    FleetController *m_fleet = nullptr;
    // Filled by ManualTicker::start(), and empty until a fleet has started its ticker.
    std::function<void()> m_tick;
    std::function<model::GitWorkspaceSnapshot(const QString &)> m_gitSnapshot;
    // Set by a test that holds a snapshot back; TearDown() calls it to let the waiting worker go
    // on.
    std::function<void()> m_release;
    QList<std::shared_ptr<ScriptedClient::Log>> m_clientLogs;
    // Replaces the scripted paired-host clients when set.
    FleetClientFactory m_clientFactory;
};

} // namespace kestrove::fleet::testing
