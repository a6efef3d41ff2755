/*
 * Brings folder paths to one absolute, cleaned spelling and compares path texts.
 */
#include "engine/WorkspacePaths.h"

#include <QDir>

namespace kestrove::engine {

QString standardizedPath(const QString &path)
{
    const QString absolute
        = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

bool samePath(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Decomposing both sides makes an accented letter stored as one code point equal to the letter
    // plus a combining accent.
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace kestrove::engine
