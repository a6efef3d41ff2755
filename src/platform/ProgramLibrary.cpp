#include "platform/ProgramLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPluginLoader>

namespace kestrove::platform {

QStringList programLibraryFolders()
{
    QStringList folders;
    // An installed program never loads code from the folder it was built in: that folder
    // may be gone, or writable by someone else, long after the installation.
    bool fromBuildFolder = true;
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        folders << QDir(programFolder).filePath(QStringLiteral(KESTROVE_LIBRARY_FROM_PROGRAM));
        const QString buildRoot = QDir::cleanPath(QStringLiteral(KESTROVE_BUILD_ROOT));
        fromBuildFolder = QDir::cleanPath(programFolder).startsWith(buildRoot + u'/');
    }
    if (fromBuildFolder)
        folders << QStringLiteral(KESTROVE_LIBRARY_BUILD_DIR);
    return folders;
}

QObject *loadProgramLibrary(const QString &fileName)
{
    const QStringList folders = programLibraryFolders();
    QString path;
    for (const QString &folder : std::as_const(folders)) {
        const QString candidate = QDir(folder).filePath(fileName);
        if (QFileInfo::exists(candidate)) {
            path = QDir::cleanPath(candidate);
            break;
        }
    }
    if (path.isEmpty()) {
        qWarning() << "The library" << fileName << "was not found in" << folders;
        return nullptr;
    }
    // Kept for the life of the process: a library is never unloaded.
    static QMutex mutex;
    static auto *const loaders = new QList<QPluginLoader *>;
    QMutexLocker lock(&mutex);
    auto *loader = new QPluginLoader(path);
    loaders->append(loader);
    QObject *root = loader->instance();
    if (!root)
        qWarning() << "The library" << path << "could not be loaded:" << loader->errorString();
    return root;
}

} // namespace kestrove::platform
