#pragma once

#include <QThread>
#include <QThreadPool>

#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>

namespace kestrove::testing {

// The folder of scripted peers and golden files.
QString fixturesDir();
QString fixturePath(const QString &relative);

// The temporary HOME every test executable runs in (set up by the test main).
QString testHome();

// Spins the event loop until `condition` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Gives the shared thread pool at least `threads` threads until it goes. A test that holds
// one background job while it waits for another needs two, which the pool of a machine of
// one core does not have.
class PoolThreadsAtLeast
{
public:
    explicit PoolThreadsAtLeast(int threads)
        : m_before(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(m_before, threads));
    }
    ~PoolThreadsAtLeast() { QThreadPool::globalInstance()->setMaxThreadCount(m_before); }
    PoolThreadsAtLeast(const PoolThreadsAtLeast &) = delete;
    PoolThreadsAtLeast &operator=(const PoolThreadsAtLeast &) = delete;

private:
    int m_before;
};

// Runs `work` on a thread of its own while this (main) thread turns its event loop, as the
// application runs blocking secret-store calls: the keyring answers on the main thread.
template <typename F> auto offMainThread(F work) -> decltype(work())
{
    auto run = [](auto body) {
        QThread *thread = QThread::create(body);
        thread->start();
        waitUntil([thread] { return thread->isFinished(); }, 60000);
        thread->wait();
        delete thread;
    };
    if constexpr (std::is_void_v<decltype(work())>) {
        run(work);
    } else {
        std::optional<decltype(work())> result;
        run([&] { result = work(); });
        return *result;
    }
}

// A fake command-line runtime: an executable `name` in `dir` that runs the scripted peer
// with `script` (a JSON array of steps) and records what it receives to `recordPath`.
// Returns the executable's path.
QString makeScriptedPeer(
    const QString &dir, const QString &name, const QJsonArray &script, const QString &recordPath);

// What a scripted peer recorded: its argv, cwd and environment, then every line it read.
struct PeerRecord
{
    QStringList argv;
    QString cwd;
    QJsonObject environment;
    QList<QJsonObject> received; // JSON lines it read, in order
    QStringList rawLines; // every line it read, as text
};
PeerRecord readPeerRecord(const QString &recordPath);

// Scripts built from pieces (a handshake, then a turn, …), in order.
QJsonArray concat(std::initializer_list<QJsonArray> parts);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
int fileMode(const QString &path); // permission bits, or -1

} // namespace kestrove::testing
