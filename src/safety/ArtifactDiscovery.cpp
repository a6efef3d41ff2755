/*
 * Gathers candidate paths from Git changes, tool calls and Imagine items, and returns those that
 * name an existing non-directory as one sorted list. Tool entries are parsed as JSON and searched
 * for path-like keys; the results join the other candidates in a map keyed by cleaned path. The
 * numeric order of ProjectArtifact::Source decides both which source keeps a path found twice and
 * which group comes first, so reordering that enum changes the results.
 */
#include "safety/ArtifactDiscovery.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrove::safety {

namespace {

QString appended(const QString &folder, const QString &relative)
{
    return folder + QLatin1Char('/') + relative;
}

// Compares the whole key after folding: "file_path" and "filePath" both become "filepath" and
// match, while "paths" or "file-path" do not.
bool isPathKey(const QString &key)
{
    QString folded = key.toLower();
    folded.remove(QLatin1Char('_'));
    return folded == QStringLiteral("path") || folded == QStringLiteral("filepath")
        || folded == QStringLiteral("filename") || folded == QStringLiteral("outputpath")
        || folded == QStringLiteral("targetpath");
}

} // namespace

// Walks the value depth first. An object's members replace the inherited key, so {"path": ["a",
// "b"]} yields both texts but {"path": {"x": "a"}} yields none.
QStringList ArtifactDiscovery::paths(const QJsonValue &value, const std::optional<QString> &key)
{
    QStringList found;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            found += paths(it.value(), it.key());
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            found += paths(element, key);
    } else if (value.isString()) {
        if (key && isPathKey(*key))
            found.append(value.toString());
    }
    return found;
}

void ArtifactDiscovery::add(const QString &path, ProjectArtifact::Source source,
    const std::optional<QString> &workspacePath, QMap<QString, ProjectArtifact> &found)
{
    // Cleaning makes different spellings share one map key: "/w//a.txt" and "/w/b/../a.txt" both
    // become "/w/a.txt".
    const QString standardized = QDir::cleanPath(path);
    const QFileInfo info(standardized);
    if (!info.exists() || info.isDir())
        return;
    const auto existing = found.constFind(standardized);
    // On a duplicate path the lower source value wins, whatever the order of the calls; on a tie
    // the first one stays.
    if (existing != found.constEnd() && int(existing->source) <= int(source))
        return;
    ProjectArtifact artifact;
    artifact.url = QUrl::fromLocalFile(standardized);
    artifact.source = source;
    artifact.workspacePath = workspacePath;
    found.insert(standardized, artifact);
}

QStringList ArtifactDiscovery::toolPaths(const model::ChatEntry &entry)
{
    if (entry.kind != model::ChatEntryKind::tool)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(entry.text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    // The root carries no key, so texts directly in a top-level array are not taken as paths.
    const QJsonValue root
        = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return paths(root);
}

QList<ProjectArtifact> ArtifactDiscovery::artifacts(const std::optional<QString> &workspacePath,
    const QList<model::GitChangedFile> &changedFiles, const QList<model::ChatEntry> &entries,
    const QList<model::ImagineItem> &imagineItems)
{
    QStringList agentPaths;
    // Without a workspace the agent's paths would be ignored later, so the parsing is spared.
    if (workspacePath) {
        for (const auto &entry : entries)
            agentPaths += toolPaths(entry);
    }
    return artifactsFromPaths(workspacePath, changedFiles, agentPaths, imagineItems);
}

QList<ProjectArtifact> ArtifactDiscovery::artifactsFromPaths(
    const std::optional<QString> &workspacePath, const QList<model::GitChangedFile> &changedFiles,
    const QStringList &agentPaths, const QList<model::ImagineItem> &imagineItems)
{
    QMap<QString, ProjectArtifact> found;
    if (workspacePath) {
        for (const auto &file : changedFiles) {
            // A path deleted in Git is left out even if a file exists there again.
            if (file.statusLabel() == QStringLiteral("D"))
                continue;
            add(appended(*workspacePath, file.path), ProjectArtifact::Source::changed,
                workspacePath, found);
        }
        for (const QString &path : agentPaths) {
            const QString candidate
                = path.startsWith(QLatin1Char('/')) ? path : appended(*workspacePath, path);
            add(candidate, ProjectArtifact::Source::agent, workspacePath, found);
        }
    }
    // Imagine items need no workspace, so they are added even when the two sources above are
    // skipped.
    for (const auto &item : imagineItems)
        add(item.localPath, ProjectArtifact::Source::imagine, workspacePath, found);

    QList<ProjectArtifact> list = found.values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The map hands over its values in path order, and the stable sort keeps that order for files
    // of the same source and name.
    std::stable_sort(
        list.begin(), list.end(), [&collator](const ProjectArtifact &a, const ProjectArtifact &b) {
            if (a.source != b.source)
                return int(a.source) < int(b.source);
            return collator.compare(a.url.fileName(), b.url.fileName()) < 0;
        });
    return list;
}

} // namespace kestrove::safety
