#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace kestrove::platform {

namespace {
QBasicMutex g_sharedMutex;
// The process-wide instance, made on first use and kept for the life of the process.
UserDefaults *g_own = nullptr;
// A stand-in installed by a test; owned by whoever installed it.
UserDefaults *g_replacement = nullptr;

// Keys are short ASCII names ("savedWorkspaces.v1"); anything that is not safe as a
// file name is percent-encoded so that no key can name a file outside the folder.
QString fileNameForKey(const QString &key)
{
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(key, "._-"));
    if (name.startsWith(QLatin1Char('.')))
        name.replace(0, 1, QStringLiteral("%2E"));
    return name;
}
} // namespace

UserDefaults::UserDefaults(QString directory, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
{
}

UserDefaults &UserDefaults::shared()
{
    QMutexLocker lock(&g_sharedMutex);
    if (g_replacement)
        return *g_replacement;
    if (!g_own)
        g_own = new UserDefaults(AppPaths::defaultsDir());
    return *g_own;
}

void UserDefaults::setShared(UserDefaults *defaults)
{
    // The process's own instance is never dropped: a stand-in only hides it until the
    // stand-in is taken away again.
    QMutexLocker lock(&g_sharedMutex);
    g_replacement = defaults;
}

QString UserDefaults::pathForKey(const QString &key) const
{
    return m_directory + QLatin1Char('/') + fileNameForKey(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return QFile::exists(pathForKey(key));
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        QFile::remove(pathForKey(key));
    }
    Q_EMIT changed(key);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    bool ok = false;
    QByteArray bytes = AtomicFile::read(pathForKey(key), &ok);
    if (!ok)
        return std::nullopt;
    return bytes;
}

bool UserDefaults::setData(const QString &key, const QByteArray &bytes)
{
    bool ok = false;
    {
        QMutexLocker lock(&m_mutex);
        ok = AtomicFile::write(pathForKey(key), bytes);
    }
    if (ok)
        QMetaObject::invokeMethod(
            this, [this, key] { Q_EMIT changed(key); }, Qt::AutoConnection);
    return ok;
}

std::optional<QJsonValue> UserDefaults::value(const QString &key) const
{
    const auto bytes = data(key);
    if (!bytes)
        return std::nullopt;
    // Scalars are kept wrapped in a one-element array: a JSON document must be an
    // array or an object.
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

bool UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    return setData(key, QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact));
}

QString UserDefaults::string(const QString &key, const QString &fallback) const
{
    const auto v = value(key);
    return v && v->isString() ? v->toString() : fallback;
}

bool UserDefaults::boolean(const QString &key, bool fallback) const
{
    const auto v = value(key);
    return v && v->isBool() ? v->toBool() : fallback;
}

double UserDefaults::number(const QString &key, double fallback) const
{
    const auto v = value(key);
    return v && v->isDouble() ? v->toDouble() : fallback;
}

bool UserDefaults::hasBool(const QString &key) const
{
    const auto v = value(key);
    return v && v->isBool();
}

QString UserDefaults::moveAside(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    return AtomicFile::moveAside(pathForKey(key));
}

} // namespace kestrove::platform
