#pragma once

#include "agents/ACPClientError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrove::agents {

// The file requests an agent makes of its client, confined to the project folder.
// A path is judged by where it really leads: relative paths are taken inside the project,
// and symbolic links (also dangling ones) of the target and of its folders are resolved
// before the comparison with the project's own real path. The file is then opened
// relative to an open descriptor of the project folder without ever leaving it, so a
// folder swapped for a link between the check and the open cannot lead outside.
class ProjectFileAccess
{
public:
    // The real path that `path` leads to when it lies inside the project, else nothing.
    static std::optional<QString> resolveInside(const QString &projectPath, const QString &path);

    // fs/read_text_file: {"content": text}. Without line and limit the file comes back
    // exactly as stored; with them, lines are counted with CR LF as one line break.
    static ACPResult<QJsonObject> readTextFile(
        const QString &projectPath, const QJsonObject &params);
    // fs/write_text_file: {} once the file is replaced (atomically, folders created).
    static ACPResult<QJsonObject> writeTextFile(
        const QString &projectPath, const QJsonObject &params);

    // The window of lines [line, line + limit) of `text`, joined with line feeds.
    static QString lineWindow(
        const QString &text, std::optional<qint64> line, std::optional<qint64> limit);

    // Files are opened with the kernel's confined lookup (openat2) where it has one, else
    // by a walk through the folders one at a time that follows no link. Tests turn the
    // kernel's lookup off to run the walk.
    static void setKernelLookupEnabled(bool enabled);
};

} // namespace kestrove::agents
