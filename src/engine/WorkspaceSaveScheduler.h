#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace kestrove::engine {

// Coalesces saves of the workspace list. Streaming changes a transcript many times a
// second; writing the whole list for each change would cost the main thread a copy of
// the list per chunk. Ordinary changes are saved together at most once per interval;
// changes of a run's state are saved at once; a pending save is written before the
// application quits and when the scheduler goes away.
//
// The save itself (the model's) only hands a snapshot of the list to the store's writer
// thread, which encodes and writes it off the main thread.
class WorkspaceSaveScheduler : public QObject
{
    Q_OBJECT
public:
    // `save` starts one background save; `flush` blocks until every save handed over so
    // far is on disk.
    WorkspaceSaveScheduler(std::function<void()> save, std::function<void()> flush,
        int intervalMs = 250, QObject *parent = nullptr);
    ~WorkspaceSaveScheduler() override;

    // Saves within the interval, together with every other change of that interval.
    void requestSave();
    // Saves now (a run changed state, or the user is waiting for it).
    void saveNow();
    // Writes a pending save and waits until everything is on disk.
    void flush();

    bool hasPendingSave() const { return m_timer.isActive(); }
    // How many saves were handed to the store, and the main-thread time they took.
    qint64 saveCount() const { return m_saveCount; }
    qint64 saveNanoseconds() const { return m_saveNanoseconds; }

private:
    void performSave();

    std::function<void()> m_save;
    std::function<void()> m_flush;
    QTimer m_timer;
    qint64 m_saveCount = 0;
    qint64 m_saveNanoseconds = 0;
};

} // namespace kestrove::engine
