#include "platform/ProgramLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace kestrove::platform {

QObject *loadProgramLibrary(const QString &fileName)
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath())
                       .filePath(QStringLiteral(KESTROVE_LIBRARY_FROM_PROGRAM));
    folders << QStringLiteral(KESTROVE_LIBRARY_BUILD_DIR);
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
    auto *loader = new QPluginLoader(path);
    QObject *root = loader->instance();
    if (!root)
        qWarning() << "The library" << path << "could not be loaded:" << loader->errorString();
    return root;
}

} // namespace kestrove::platform
