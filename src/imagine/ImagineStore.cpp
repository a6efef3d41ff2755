#include "imagine/ImagineStore.h"

#include "model/Uuid.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/KeptAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::imagine {

namespace {

// Set when an undecodable history could not be moved aside: writing over it would lose
// it, so the library keeps its changes in memory for the rest of the session.
std::atomic<bool> g_writesRefused { false };

std::optional<QList<model::ImagineItem>> decodeHistory(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<model::ImagineItem> items;
    items.reserve(array.size());
    for (const QJsonValue &value : array) {
        auto item = model::ImagineItem::fromJson(value);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

QByteArray encodeHistory(const QList<model::ImagineItem> &items)
{
    QJsonArray array;
    for (const auto &item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void writeHistory(const QString &folder, const QList<model::ImagineItem> &items)
{
    if (g_writesRefused.load())
        return;
    platform::AtomicFile::write(folder + QLatin1Char('/') + ImagineStore::historyFileName(),
        encodeHistory(items), nullptr, platform::AtomicFile::kPrivateFileMode, -1);
}

// The moved history still names the former folder. Each entry is pointed at its file of
// the same name in the library, entries whose file did not come along are dropped, and
// the result is written once. A history that does not decode is left for load().
void repointMovedHistory(const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + ImagineStore::historyFileName();
    bool ok = false;
    const QByteArray data = platform::AtomicFile::read(path, &ok);
    if (!ok)
        return;
    auto items = decodeHistory(data);
    if (!items)
        return;
    QList<model::ImagineItem> kept;
    for (auto item : *items) {
        const QString name = QFileInfo(item.localPath).fileName();
        if (name.isEmpty())
            continue;
        const QString moved = folder + QLatin1Char('/') + name;
        if (!QFileInfo::exists(moved))
            continue;
        item.localPath = moved;
        item.fileName = name;
        kept.append(std::move(item));
    }
    writeHistory(folder, kept);
}

// The extension of a file name as a path extension: what follows its last dot, none for
// a name that only starts with one.
QString pathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return fileName.mid(dot + 1);
}

bool copyAll(int from, int to, QString *error)
{
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), kChunk);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(to, buffer.get() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                if (error)
                    *error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            done += put;
        }
    }
}

// The names in one folder, read in one pass: a large history checks its files against
// this set instead of looking up each path.
QSet<QString> namesIn(const QString &folder)
{
    QSet<QString> names;
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return names;
    while (const dirent *entry = ::readdir(directory))
        names.insert(QFile::decodeName(entry->d_name));
    ::closedir(directory);
    return names;
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// One writer for the history: the newest list waiting, and whether a write is under way.
struct HistoryWriter
{
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<QList<model::ImagineItem>> pending;
    bool writing = false;

    static HistoryWriter &shared()
    {
        static HistoryWriter writer;
        return writer;
    }

    void request(const QList<model::ImagineItem> &items)
    {
        std::unique_lock lock(mutex);
        const bool start = !pending && !writing;
        pending = items;
        if (!start)
            return;
        writing = true;
        lock.unlock();
        // A pool task, not a thread of its own: the pool ends it before the program does,
        // and whoever waits for the pool waits for the write.
        QThreadPool::globalInstance()->start([this] { drain(); });
    }

    void drain()
    {
        std::unique_lock lock(mutex);
        while (pending) {
            const QList<model::ImagineItem> items = std::move(*pending);
            pending.reset();
            lock.unlock();
            ImagineStore::save(items);
            lock.lock();
        }
        writing = false;
        idle.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !writing && !pending; });
    }
};

} // namespace

void ImagineStore::saveInBackground(const QList<model::ImagineItem> &items)
{
    HistoryWriter::shared().request(items);
}

void ImagineStore::flushSaves()
{
    HistoryWriter::shared().flush();
}

QString ImagineStore::formerDirectory()
{
    const QString dataDir = QDir::cleanPath(platform::AppPaths::dataDir());
    return QFileInfo(dataDir).path() + QStringLiteral("/Lumtrace/Imagine");
}

QString ImagineStore::directory(QString *error)
{
    const QString dataDir = QDir::cleanPath(platform::AppPaths::dataDir());
    const QString target = dataDir + QStringLiteral("/Imagine");
    const QString former = formerDirectory();
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QString();
    };
    if (!platform::AtomicFile::ensureDir(dataDir))
        return fail(QStringLiteral("Could not create the data folder."));

    const QFileInfo targetInfo(target);
    const QFileInfo formerInfo(former);
    if (!targetInfo.exists() && !targetInfo.isSymLink()
        && (formerInfo.exists() || formerInfo.isSymLink())) {
        if (::rename(QFile::encodeName(former).constData(), QFile::encodeName(target).constData())
            != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        repointMovedHistory(target);
    }
    // The library holds the user's creations: private like every folder of ours.
    if (!platform::AtomicFile::ensureDir(target))
        return fail(QStringLiteral("Could not create the Imagine library."));
    return target;
}

namespace {
// A name right inside the folder `prefix` ends in "/": no subfolder, no way out of it.
bool inFolder(const QString &prefix, const QString &path)
{
    if (!path.startsWith(prefix) || path.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
        return false;
    const QStringView name = QStringView(path).mid(prefix.size());
    return !name.isEmpty() && name != u"." && name != u".."
        && name != ImagineStore::historyFileName();
}
} // namespace

QList<model::ImagineItem> ImagineStore::load()
{
    flushSaves();
    const QString folder = directory();
    if (folder.isEmpty())
        return {};
    const QString path = folder + QLatin1Char('/') + historyFileName();
    bool ok = false;
    const QByteArray data = platform::AtomicFile::read(path, &ok);
    if (!ok)
        return {};
    const auto items = decodeHistory(data);
    if (!items) {
        // Kept beside the library rather than replaced by the next save.
        const QString kept = platform::AtomicFile::moveAside(path);
        if (kept.isEmpty() && QFileInfo::exists(path))
            g_writesRefused.store(true);
        platform::KeptAside::report(QStringLiteral("Your Imagine history"), kept, QString());
        return {};
    }
    const QSet<QString> names = namesIn(folder);
    const QString prefix = folder + QLatin1Char('/');
    QList<model::ImagineItem> present;
    present.reserve(items->size());
    for (const auto &item : *items) {
        // An entry naming a file outside the library (an edited or foreign history) is
        // left out: deleting it would move the user's own file to the Trash.
        if (inFolder(prefix, item.localPath) && names.contains(item.localPath.mid(prefix.size())))
            present.append(item);
    }
    return present;
}

bool ImagineStore::holds(const QString &path)
{
    const QString folder = directory();
    return !folder.isEmpty() && inFolder(folder + QLatin1Char('/'), path);
}

void ImagineStore::save(const QList<model::ImagineItem> &items)
{
    const QString folder = directory();
    if (folder.isEmpty())
        return;
    writeHistory(folder, items);
}

std::optional<model::ImagineKind> ImagineStore::kindForExtension(const QString &extension)
{
    static const QStringList images = { QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("gif") };
    static const QStringList videos = { QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("m4v"), QStringLiteral("webm") };
    if (images.contains(extension))
        return model::ImagineKind::image;
    if (videos.contains(extension))
        return model::ImagineKind::video;
    return std::nullopt;
}

std::optional<model::ImagineItem> ImagineStore::importMedia(
    const QString &path, const QString &prompt, QString *error)
{
    const QString source = QDir::cleanPath(path);
    if (source.isEmpty() || !QFileInfo::exists(source))
        return std::nullopt;
    const QString extension = pathExtension(QFileInfo(source).fileName()).toLower();
    const auto kind = kindForExtension(extension);
    if (!kind)
        return std::nullopt;

    // The agent names the path: only a regular file (also through a link) is copied. A
    // folder, a pipe or a device would copy without end or block the worker, so the file
    // is opened without waiting and checked before a byte is read.
    Descriptor input(::open(
        QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (input.get() < 0)
        return std::nullopt;
    struct stat status
    {
    };
    if (::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const int flags = ::fcntl(input.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(input.get(), F_SETFL, flags & ~O_NONBLOCK);

    QString folderError;
    const QString folder = directory(&folderError);
    if (folder.isEmpty()) {
        if (error)
            *error = folderError;
        return std::nullopt;
    }
    const QString name = model::uuidText(QUuid::createUuid()) + QLatin1Char('.') + extension;
    const QString destination = folder + QLatin1Char('/') + name;
    const QByteArray destinationName = QFile::encodeName(destination);
    Descriptor output(::open(
        destinationName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (output.get() < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    bool copied = copyAll(input.get(), output.get(), error);
    if (::close(output.release()) != 0 && copied) {
        copied = false;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!copied) {
        ::unlink(destinationName.constData());
        return std::nullopt;
    }

    model::ImagineItem item;
    item.id = QUuid::createUuid();
    item.kind = *kind;
    item.prompt = prompt;
    item.localPath = destination;
    item.fileName = name;
    item.createdAt = QDateTime::currentDateTimeUtc();
    return item;
}

} // namespace kestrove::imagine
