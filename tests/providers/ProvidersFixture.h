/*
 * Builds an app model whose provider setup finds its tools in a folder of fake executables, and
 * records what the model asks for. A test places tools with install() and canned output with
 * answer(), then calls startModel(), which hands options() to a recording setup, lets the start-up
 * work finish and empties the log. After that the recorders append short words to one shared
 * string list, so a test can check the order of requests across them. The clipboard and terminal
 * replacements are shared settings, put in place by SetUp() and taken away by TearDown().
 */
#pragma once

#include "providers/ProviderSetup.h"

#include "engine/EngineFixture.h"
#include "engine/FleetShare.h"

#include "platform/TerminalHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace kestrove::providers::testing {

// Provider setup that also notes, in one log, the refreshes it is asked for.
class RecordingProviderSetup : public ProviderSetup
{
public:
    RecordingProviderSetup(engine::AppModel &model, Options options, QStringList *log)
        : ProviderSetup(model, std::move(options))
        , m_log(log)
    {
    }

    void refreshInstallStatus() override
    {
        // The note comes before the base call, so a request stands in the log ahead of anything
        // that call sets off. The other refreshes below keep the same order.
        note("grok");
        ProviderSetup::refreshInstallStatus();
    }
    void refreshCodexInstallStatus() override
    {
        note("codex");
        ProviderSetup::refreshCodexInstallStatus();
    }
    void refreshKimiInstallStatus() override
    {
        note("kimi");
        ProviderSetup::refreshKimiInstallStatus();
    }
    void refreshOpenCodeInstallStatus() override
    {
        note("opencode");
        ProviderSetup::refreshOpenCodeInstallStatus();
    }
    void refreshClaudeInstallStatus() override
    {
        note("claude");
        ProviderSetup::refreshClaudeInstallStatus();
    }
    void refreshLocalRuntime() override
    {
        note("local");
        ProviderSetup::refreshLocalRuntime();
    }
    void refreshExternalSessions() override
    {
        note("sessions");
        // With the flag off the base class is not reached, so the request leaves its log entry and
        // no scan starts from here.
        if (scanSessions)
            ProviderSetup::refreshExternalSessions();
    }

    // Scans for real instead of only noting the request.
    bool scanSessions = false;

private:
    void note(const char *what) { m_log->append(QString::fromLatin1(what)); }
    // Borrowed, not owned, so the list must outlive this object. The fixture passes the address of
    // its own m_log.
    QStringList *m_log;
};

class RecordingFleet : public engine::FleetShare
{
public:
    explicit RecordingFleet(QStringList *log)
        : m_log(log)
    {
    }
    void refreshFleet() override { m_log->append(QStringLiteral("fleet")); }

private:
    QStringList *m_log;
};

// Remote host that opens nothing: start and stop leave log entries, and start adds the text of the
// secret so a test can see which one was handed over. startModel() does not put it in place by
// itself.
class RecordingRemoteHost : public engine::RemoteHostShare
{
public:
    explicit RecordingRemoteHost(QStringList *log)
        : m_log(log)
    {
    }
    std::optional<QByteArray> loadOrCreateSecret() override { return QByteArray("pairing-key"); }
    void start(const QByteArray &secret) override
    {
        m_log->append(QStringLiteral("start ") + QString::fromUtf8(secret));
    }
    void stop() override { m_log->append(QStringLiteral("stop")); }

private:
    QStringList *m_log;
};

// A model whose provider setup looks for runtimes only in a fixture folder of fake tools,
// with a fake clipboard, a fake terminal and a captured repair timer.
class ProvidersFixture : public engine::testing::EngineFixture
{
protected:
    void SetUp() override
    {
        // The base part runs first, as the lines below use its m_root and m_defaults.
        EngineFixture::SetUp();
        m_bin = m_root.filePath(QStringLiteral("bin"));
        QDir().mkpath(m_bin);
        m_clipboard = std::make_shared<platform::MemoryClipboard>();
        platform::Clipboard::setShared(m_clipboard);
        // The fake terminal is linked into a folder of its own, outside m_bin, so it is not on the
        // PATH that options() gives to providers.
        platform::TerminalHandoff::setProgram(install(
            QStringLiteral("x-terminal-emulator"), m_root.filePath(QStringLiteral("terminal"))));
        // Local runtime probes at start-up go to a port nobody listens on.
        m_defaults->setValue(agents::LocalRuntimeService::kindKey, QStringLiteral("custom"));
    }

    void TearDown() override
    {
        // The base ends first, while the fake clipboard and terminal are still in place. Both are
        // then reset so that they do not carry over into the next test of the same process.
        EngineFixture::TearDown();
        platform::Clipboard::setShared(nullptr);
        platform::TerminalHandoff::setProgram({});
    }

    // Links the fake tool `name` into `dir` (the fixture bin folder by default).
    QString install(const QString &name, QString dir = {})
    {
        // A non-static member cannot be a default argument, so an empty folder stands for m_bin.
        if (dir.isEmpty())
            dir = m_bin;
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        QFile::link(kestrove::testing::fixturePath(QStringLiteral("providers/") + name), path);
        return path;
    }

    // What the fake answers to one call ("codex_login_status"), in `dir`.
    void answer(const QString &call, const QByteArray &out, int code = 0, QString dir = {})
    {
        if (dir.isEmpty())
            dir = m_bin;
        // The call name is the file stem: codex_login_status gives codex_login_status.out for the
        // output and codex_login_status.code for the exit code in decimal digits.
        kestrove::testing::writeFile(dir + QLatin1Char('/') + call + QStringLiteral(".out"), out);
        kestrove::testing::writeFile(
            dir + QLatin1Char('/') + call + QStringLiteral(".code"), QByteArray::number(code));
    }

    // The calls a fake tool received (or finished): one list per call, working folder first.
    static QList<QStringList> calls(
        const QString &dir, const QString &name, const char *suffix = ".calls")
    {
        QList<QStringList> result;
        const QByteArray bytes = kestrove::testing::readFile(
            dir + QLatin1Char('/') + name + QString::fromLatin1(suffix));
        // One line is one call and tabs part its fields, so "/w<tab>login<tab>status" becomes the
        // list /w, login, status. The empty piece after the last newline is skipped.
        for (const QByteArray &line : bytes.split('\n')) {
            if (!line.isEmpty())
                result.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
        }
        return result;
    }
    QList<QStringList> calls(const QString &name) const { return calls(m_bin, name); }

    ProviderSetup::Options options()
    {
        ProviderSetup::Options options;
        const QString bin = m_bin;
        // Starts from an empty environment, so the PATH of the machine running the tests does not
        // leak in. The folder is captured by value, while the feed and schedule functions below
        // capture the fixture itself, which must therefore outlive them.
        options.environment = [bin] {
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("PATH"), bin);
            environment.insert(QStringLiteral("HOME"), QDir::homePath());
            return environment;
        };
        options.feedURLs = [this] { return m_feeds; };
        options.gitSnapshot = [](const QString &) {
            model::GitWorkspaceSnapshot snapshot = model::GitWorkspaceSnapshot::unavailable();
            snapshot.isRepository = true;
            snapshot.branch = QStringLiteral("main");
            return snapshot;
        };
        // This calls the function assigned above, so that assignment has to come first.
        options.sessionDiscovery.baseEnvironment = options.environment();
        options.sessionDiscovery.homePath = QDir::homePath();
        // Nothing here runs by itself: the delay and the work wait in m_scheduled until a test
        // calls the work.
        options.schedule = [this](int ms, std::function<void()> work) {
            m_scheduled.append({ ms, std::move(work) });
        };
        return options;
    }

    engine::AppModel &startModel(std::function<void(engine::AppModelEnvironment &)> adjust = {})
    {
        engine::AppModelEnvironment env = environment();
        env.grokModelsExecutable = [](const std::optional<QString> &) { return std::nullopt; };
        env.codexDiscoveryExecutable = [](const std::optional<QString> &) { return std::nullopt; };
        const ProviderSetup::Options setupOptions = options();
        env.providerSetup = [this, setupOptions](engine::AppModel &model) {
            auto setup = std::make_unique<RecordingProviderSetup>(model, setupOptions, &m_log);
            // The returned pointer carries the ownership; m_setup just watches and is valid while
            // the model keeps the setup. m_scanSessions is read here, so a test must set it before
            // startModel().
            m_setup = setup.get();
            setup->scanSessions = m_scanSessions;
            return setup;
        };
        env.fleet = [this](engine::AppModel &) { return std::make_unique<RecordingFleet>(&m_log); };
        // Runs after the defaults are filled in, so a test can replace any of them.
        if (adjust)
            adjust(env);
        engine::AppModel &model = start(std::move(env));
        // Settling before clearing matters: refreshes still under way from start-up would
        // otherwise land in the log the test is about to check.
        settle();
        m_log.clear();
        return model;
    }

    // Lets every probe started so far end and deliver.
    static void settle()
    {
        // One round waits for the pool and then delivers queued events on this thread. A delivery
        // may start more pool work, which the next round picks up.
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    QString m_bin;
    std::shared_ptr<platform::MemoryClipboard> m_clipboard;
    RecordingProviderSetup *m_setup = nullptr;
    QStringList m_log;
    QStringList m_feeds;
    QList<QPair<int, std::function<void()>>> m_scheduled;
    bool m_scanSessions = false;
};

} // namespace kestrove::providers::testing
