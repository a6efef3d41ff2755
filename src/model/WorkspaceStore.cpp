#include "model/WorkspaceStore.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

namespace kestrove::model {

namespace {
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

WorkspaceStore::WorkspaceStore(platform::UserDefaults &defaults) : m_defaults(defaults) {}

WorkspaceStore::~WorkspaceStore()
{
    flush();
}

QString WorkspaceStore::generalWorkspacePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir::cleanPath(base + QStringLiteral("/kestrove/General Chats"));
}

QByteArray WorkspaceStore::encodeList(const QList<Workspace> &workspaces)
{
    return QJsonDocument(toJsonArray(workspaces, DateForm::referenceSeconds))
        .toJson(QJsonDocument::Compact);
}

std::optional<QList<Workspace>> WorkspaceStore::decodeList(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("expected an array of workspaces");
        return std::nullopt;
    }
    return listFromJson<Workspace>(QJsonValue(document.array()), error, DateForm::referenceSeconds);
}

QByteArray WorkspaceStore::encode(const QList<Workspace> &workspaces) const
{
    QList<Workspace> heldBack;
    {
        QMutexLocker lock(&m_mutex);
        heldBack = m_heldBack;
    }
    if (heldBack.isEmpty())
        return encodeList(workspaces);
    // A workspace the caller has again (same id) is written once, as the caller has it.
    QSet<QUuid> present;
    for (const auto &workspace : workspaces)
        present.insert(workspace.id);
    QList<Workspace> all = workspaces;
    for (const auto &workspace : heldBack) {
        if (!present.contains(workspace.id))
            all.append(workspace);
    }
    return encodeList(all);
}

bool WorkspaceStore::saveEncoded(const QByteArray &bytes)
{
    QMutexLocker writeLock(&m_writeMutex);
    {
        QMutexLocker lock(&m_mutex);
        if (m_writesBlocked)
            return false;
    }
    return m_defaults.setData(QString::fromLatin1(kStorageKey), bytes);
}

bool WorkspaceStore::save(const QList<Workspace> &workspaces)
{
    return saveEncoded(encode(workspaces));
}

void WorkspaceStore::saveInBackground(const QList<Workspace> &workspaces)
{
    QMutexLocker lock(&m_mutex);
    m_pending = workspaces;
    if (m_writerActive)
        return;
    m_writerActive = true;
    QThreadPool::globalInstance()->start([this] { writerLoop(); });
}

void WorkspaceStore::writerLoop()
{
    for (;;) {
        QList<Workspace> snapshot;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_pending) {
                m_writerActive = false;
                m_idle.wakeAll();
                return;
            }
            snapshot = std::move(*m_pending);
            m_pending.reset();
        }
        saveEncoded(encode(snapshot));
    }
}

void WorkspaceStore::flush()
{
    QMutexLocker lock(&m_mutex);
    while (m_writerActive)
        m_idle.wait(&m_mutex);
}

QList<Workspace> WorkspaceStore::heldBack() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldBack;
}

QList<Workspace> WorkspaceStore::load()
{
    flush();
    const QString generalPath = generalWorkspacePath();
    QDir().mkpath(generalPath);   // an error is ignored: loading goes on

    QList<Workspace> workspaces;
    QList<Workspace> heldBack;
    bool keptAsideFailed = false;
    const QString key = QString::fromLatin1(kStorageKey);
    if (const auto stored = m_defaults.data(key)) {
        if (auto decoded = decodeList(*stored)) {
            for (auto &workspace : *decoded) {
                // The General folder is ours and was just created; a missing project
                // folder (unmounted disk, renamed folder) must not cost its conversations.
                if (standardized(workspace.path) == generalPath || QFileInfo::exists(workspace.path))
                    workspaces.append(std::move(workspace));
                else
                    heldBack.append(std::move(workspace));
            }
        } else {
            // Keep what the user had before the General-only list is written over it.
            keptAsideFailed = m_defaults.moveAside(key).isEmpty() && m_defaults.contains(key);
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        m_heldBack = heldBack;
        m_writesBlocked = keptAsideFailed;
    }

    qsizetype generalIndex = -1;
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (standardized(workspaces.at(i).path) == generalPath) {
            generalIndex = i;
            break;
        }
    }
    if (generalIndex >= 0) {
        Workspace general = workspaces.takeAt(generalIndex);
        general.name = QStringLiteral("General");
        workspaces.prepend(std::move(general));
    } else {
        Workspace general = Workspace::create(generalPath);
        general.name = QStringLiteral("General");
        general.threads = {ChatThread::create(QStringLiteral("New chat"))};
        workspaces.prepend(std::move(general));
    }

    save(workspaces);
    return workspaces;
}

} // namespace kestrove::model
