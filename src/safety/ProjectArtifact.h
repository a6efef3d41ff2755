#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrove::safety {

// One file that a task produced or touched, as the artifacts list shows it.
struct ProjectArtifact
{
    // Where it was found; the order is the precedence between two finds of one file and
    // the order of the list.
    enum class Source { agent, changed, project, imagine };

    QUrl url;                              // the file, standardized
    Source source = Source::project;
    std::optional<QString> workspacePath;  // the folder it belongs to, for display

    QString id() const;                    // the standardized path
    QString displayPath() const;
    QString systemImage() const;           // the logical icon name for the file's type

    bool operator==(const ProjectArtifact &) const = default;
};

QString rawValue(ProjectArtifact::Source source);
std::optional<ProjectArtifact::Source> projectArtifactSourceFromRawValue(const QString &text);

} // namespace kestrove::safety
