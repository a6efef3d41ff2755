/*
 * Drives the coalesced saves with one single-shot timer whose active state is itself the mark of a
 * pending save: requestSave() starts it, performSave() stops it, and flush() and the destructor
 * look at it to see whether a save is still due.
 */
#include "engine/WorkspaceSaveScheduler.h"

#include <QCoreApplication>

namespace kestrove::engine {

WorkspaceSaveScheduler::WorkspaceSaveScheduler(
    std::function<void()> save, std::function<void()> flush, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_save(std::move(save))
    , m_flush(std::move(flush))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &WorkspaceSaveScheduler::performSave);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WorkspaceSaveScheduler::flush);
}

WorkspaceSaveScheduler::~WorkspaceSaveScheduler()
{
    if (m_timer.isActive())
        performSave();
}

void WorkspaceSaveScheduler::requestSave()
{
    // A running timer is not restarted, so a steady stream of changes cannot push the save back:
    // at 250 ms, requests at 0, 100 and 200 ms give one save at about 250 ms.
    if (!m_timer.isActive())
        m_timer.start();
}

void WorkspaceSaveScheduler::saveNow()
{
    performSave();
}

void WorkspaceSaveScheduler::flush()
{
    if (m_timer.isActive())
        performSave();
    if (m_flush)
        m_flush();
}

void WorkspaceSaveScheduler::performSave()
{
    // Stopped first, so a request made while m_save runs starts a new interval.
    m_timer.stop();
    QElapsedTimer clock;
    clock.start();
    if (m_save)
        m_save();
    m_saveNanoseconds += clock.nsecsElapsed();
    ++m_saveCount;
}

} // namespace kestrove::engine
