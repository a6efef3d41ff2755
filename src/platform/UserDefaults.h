#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

namespace kestrove::platform {

// Typed settings by key, one small file per key under AppPaths::defaultsDir(), each
// written atomically with mode 0600, so that a large value (the workspace list) is never
// rewritten together with a small setting. Reads and writes are thread-safe; the
// `changed` signal is emitted on the thread of the object.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(QString directory, QObject *parent = nullptr);

    // The process-wide instance over AppPaths::defaultsDir(), made once and kept for the
    // life of the process. Tests may put a stand-in of their own in its place (nullptr
    // takes it away again); the caller keeps owning the stand-in.
    static UserDefaults &shared();
    static void setShared(UserDefaults *defaults);

    QString directory() const { return m_directory; }
    QString pathForKey(const QString &key) const;

    bool contains(const QString &key) const;
    void remove(const QString &key);

    // Raw bytes (the stored form of data values such as the workspace list).
    std::optional<QByteArray> data(const QString &key) const;
    bool setData(const QString &key, const QByteArray &bytes);

    // JSON scalars, arrays and objects. A file that does not decode reads as absent.
    std::optional<QJsonValue> value(const QString &key) const;
    bool setValue(const QString &key, const QJsonValue &value);

    QString string(const QString &key, const QString &fallback = {}) const;
    bool boolean(const QString &key, bool fallback = false) const;
    double number(const QString &key, double fallback = 0) const;
    // True when a value is stored under `key` and is a JSON boolean.
    bool hasBool(const QString &key) const;

    // Keeps an undecodable stored value aside before it is replaced.
    QString moveAside(const QString &key);

Q_SIGNALS:
    void changed(const QString &key);

private:
    QString m_directory;
    mutable QMutex m_mutex;
};

} // namespace kestrove::platform
