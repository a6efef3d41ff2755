/*
 * Remembers the ids of accepted messages so that a repeat can be told from a new one, and keeps
 * the newest of them in a JSON array file when a path is given. The constructor loads that file,
 * inserts change only memory, and a save hands the whole list to a thread-pool job. The job shares
 * nothing with the object but the `Writer`; the other members have no lock, so calls on one object
 * must not overlap. Nothing reaches the disk without a save: destruction waits for a running job
 * but starts none.
 */
#include "remote/RemoteRecentIDs.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <optional>
#include <utility>

namespace kestrove::remote {

namespace {

Q_LOGGING_CATEGORY(lcRecentIDs, "kestrove.remote.recent-ids")

constexpr qsizetype kLongestPlainID = 64;
// A full file: 2,048 keys of at most 65 characters, quoted and separated.
constexpr qint64 kLargestFile = qint64(RemoteRecentIDs::kStored) * 70 + 16;

} // namespace

// Held by shared pointer from both the object and its job. The mutex guards `pending` and `busy`;
// `path` is set before a job exists and is read without it.
struct RemoteRecentIDs::Writer
{
    QString path;
    QMutex mutex;
    QWaitCondition idle;
    // The newest list not yet picked up; a later save replaces it.
    std::optional<QByteArray> pending;
    bool busy = false;
};

// A long id becomes "#" and 64 hex digits, 65 characters in all, so it can never equal an id kept
// as it is, which has at most 64.
QString RemoteRecentIDs::key(const QString &id)
{
    if (id.size() <= kLongestPlainID)
        return id;
    return QLatin1Char('#')
        + QString::fromLatin1(
            QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QStringList RemoteRecentIDs::readStored(const QString &path, QString *problem)
{
    auto fail = [problem](const char *why) {
        if (problem)
            *problem = QString::fromLatin1(why);
        return QStringList();
    };
    const QFileInfo info(path);
    // A missing file is a normal first start: the list is empty and `problem` stays unset.
    if (!info.exists())
        return {};
    if (!info.isFile() || info.isSymLink())
        return fail("it is not a regular file");
    // Checked before reading, so an oversized file is never loaded.
    if (info.size() > kLargestFile)
        return fail("it is larger than any such list");
    bool ok = false;
    const QByteArray bytes = platform::AtomicFile::read(path, &ok);
    if (!ok)
        return fail("it cannot be read");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return fail("it is not a list of ids");
    const QJsonArray array = document.array();
    if (array.size() > kStored)
        return fail("it holds too many ids");
    QStringList ids;
    for (const QJsonValue &value : array) {
        if (!value.isString() || value.toString().isEmpty()
            || value.toString().size() > kLongestPlainID + 1)
            return fail("it holds an entry that is not an id");
        ids.append(value.toString());
    }
    return ids;
}

RemoteRecentIDs::RemoteRecentIDs(QString path)
    : m_path(std::move(path))
    , m_writer(std::make_shared<Writer>())
{
    m_writer->path = m_path;
    if (m_path.isEmpty())
        return;
    QString problem;
    const QStringList ids = readStored(m_path, &problem);
    if (!problem.isEmpty()) {
        qCWarning(lcRecentIDs,
            "The list of recent remote message ids at %s is damaged (%s); "
            "the host starts with an empty list.",
            qPrintable(m_path), qPrintable(problem));
        platform::AtomicFile::moveAside(m_path);
        return;
    }
    for (const QString &id : ids) {
        // A duplicate would sit twice in the queue but once in the set, and evicting the first
        // copy would forget the id too early.
        if (m_set.contains(id))
            continue;
        m_set.insert(id);
        m_order.push_back(id);
        m_stored.push_back(id);
    }
}

RemoteRecentIDs::~RemoteRecentIDs()
{
    waitUntilWritten();
}

RemoteRecentIDs &RemoteRecentIDs::operator=(RemoteRecentIDs &&other)
{
    if (this != &other) {
        // This object's own job must end before its writer is replaced.
        waitUntilWritten();
        m_path = std::move(other.m_path);
        m_writer = std::move(other.m_writer);
        m_order = std::move(other.m_order);
        m_set = std::move(other.m_set);
        m_stored = std::move(other.m_stored);
        m_dirty = std::exchange(other.m_dirty, false);
    }
    return *this;
}

bool RemoteRecentIDs::contains(const QString &id) const
{
    return m_set.contains(key(id));
}

bool RemoteRecentIDs::insert(const QString &id)
{
    const QString k = key(id);
    if (m_set.contains(k))
        return false;
    m_set.insert(k);
    m_order.push_back(k);
    // Evicts the oldest ids in one batch, down to `kKeep`; an evicted id counts as new again.
    if (m_order.size() > kLimit) {
        while (m_order.size() > kKeep) {
            m_set.remove(m_order.front());
            m_order.pop_front();
        }
    }
    if (!m_path.isEmpty()) {
        m_stored.push_back(k);
        while (m_stored.size() > kStored)
            m_stored.pop_front();
        m_dirty = true;
    }
    return true;
}

void RemoteRecentIDs::save()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    QJsonArray array;
    for (const QString &id : m_stored)
        array.append(id);
    const std::shared_ptr<Writer> writer = m_writer;
    QMutexLocker lock(&writer->mutex);
    writer->pending = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // The running job will take the new list. Three saves during one slow write lead to one more
    // write, of the third list.
    if (writer->busy)
        return;
    writer->busy = true;
    lock.unlock();
    QThreadPool::globalInstance()->start([writer] {
        for (;;) {
            QByteArray bytes;
            {
                QMutexLocker lock(&writer->mutex);
                // Finding nothing and clearing `busy` happen under one lock; otherwise a save in
                // between would leave a list that no job picks up.
                if (!writer->pending) {
                    writer->busy = false;
                    writer->idle.wakeAll();
                    return;
                }
                bytes = std::move(*writer->pending);
                writer->pending.reset();
            }
            QString error;
            // Written without the lock, so a save never waits for the disk.
            if (!platform::AtomicFile::write(writer->path, bytes, &error))
                qCWarning(lcRecentIDs, "Could not keep the recent remote message ids at %s: %s",
                    qPrintable(writer->path), qPrintable(error));
        }
    });
}

void RemoteRecentIDs::waitUntilWritten()
{
    if (!m_writer) // moved from
        return;
    QMutexLocker lock(&m_writer->mutex);
    while (m_writer->busy)
        m_writer->idle.wait(&m_writer->mutex);
}

} // namespace kestrove::remote
