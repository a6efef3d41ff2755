/*
 * Derives the display data of an artifact from its file URL and source, and maps the source to and
 * from text. The path methods clean the local path first, so one file spelled in two ways gets one
 * identity. Parsing a source goes through the full case list and the text function, so those two
 * decide together which texts are accepted.
 */
#include "safety/ProjectArtifact.h"

#include <QDir>
#include <QFileInfo>

namespace kestrove::safety {

// The source plays no part, so two finds of one file share an id.
QString ProjectArtifact::id() const
{
    return QDir::cleanPath(url.toLocalFile());
}

// With workspace "/p", "/p/out/a.png" shows as "out/a.png", and a file outside shows its full
// path. Without a workspace only the parent folder is shown.
QString ProjectArtifact::displayPath() const
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!workspacePath)
        return QFileInfo(path).path();
    // The trailing slash keeps "/p2/a" from matching the workspace "/p".
    const QString root = QDir::cleanPath(*workspacePath) + QLatin1Char('/');
    if (path.startsWith(root))
        return path.mid(root.size());
    return path;
}

QString ProjectArtifact::systemImage() const
{
    // Only the part after the last dot counts: "B.TAR.GZ" gives "gz".
    const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
    static const QStringList photo { "png", "jpg", "jpeg", "gif", "webp", "heic", "svg" };
    static const QStringList film { "mp4", "mov", "m4v", "webm" };
    static const QStringList archive { "zip", "tar", "gz" };
    static const QStringList text { "md", "txt", "rtf" };
    if (photo.contains(extension))
        return QStringLiteral("photo");
    if (film.contains(extension))
        return QStringLiteral("film");
    if (extension == QStringLiteral("pdf"))
        return QStringLiteral("doc.richtext");
    if (extension == QStringLiteral("html") || extension == QStringLiteral("htm"))
        return QStringLiteral("safari");
    if (archive.contains(extension))
        return QStringLiteral("archivebox");
    if (text.contains(extension))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

QString rawValue(ProjectArtifact::Source source)
{
    switch (source) {
    case ProjectArtifact::Source::agent:
        return QStringLiteral("Agent output");
    case ProjectArtifact::Source::changed:
        return QStringLiteral("Project change");
    case ProjectArtifact::Source::project:
        return QStringLiteral("Project file");
    case ProjectArtifact::Source::imagine:
        break;
    }
    return QStringLiteral("Imagine");
}

} // namespace kestrove::safety

namespace kestrove::model {

using Source = safety::ProjectArtifact::Source;

// fromRawValue() searches this list, so a new enumerator must be added here to be parsed.
template <> QList<Source> allCases<Source>()
{
    return { Source::agent, Source::changed, Source::project, Source::imagine };
}

template <> std::optional<Source> fromRawValue<Source>(const QString &text)
{
    for (Source source : allCases<Source>()) {
        if (safety::rawValue(source) == text)
            return source;
    }
    return std::nullopt;
}

} // namespace kestrove::model
