#pragma once

#include "model/RawValue.h"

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

    QUrl url; // the file, standardized
    Source source = Source::project;
    std::optional<QString> workspacePath; // the folder it belongs to, for display

    QString id() const; // the standardized path
    QString displayPath() const;
    QString systemImage() const; // the logical icon name for the file's type

    bool operator==(const ProjectArtifact &) const = default;
};

// "Agent output", "Project change", "Project file", "Imagine".
QString rawValue(ProjectArtifact::Source source);

} // namespace kestrove::safety

namespace kestrove::model {
template <>
std::optional<safety::ProjectArtifact::Source> fromRawValue<safety::ProjectArtifact::Source>(
    const QString &text);
template <> QList<safety::ProjectArtifact::Source> allCases<safety::ProjectArtifact::Source>();
} // namespace kestrove::model
