#pragma once

#include "model/AutomationRecipe.h"
#include "model/FleetHost.h"
#include "model/ProjectContextProfile.h"
#include "model/ProjectContextSource.h"
#include "model/ReviewAnnotation.h"
#include "model/UsageLedgerEvent.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

namespace kestrove::model {

// The orchestration records on disk: one JSON file per list (fleet, automations, usage
// ledger, review notes) and one per workspace context, under <data>/Orchestration. Each
// file is rewritten whole by the feature that owns it.
//
// Files are pretty-printed with sorted keys and whole-second UTC dates, written
// atomically with mode 0600 (set before the first byte) in folders of mode 0700.
// Reading is strict: a file that does not decode loads as the empty value, and is moved
// aside first ("<name>.corrupt-<time>") so the next save cannot overwrite what the user
// had. No operation reports an error; failures are logged at debug level.
//
// Everything is synchronous on the caller's thread. A caller that must not block can
// encode() on its own thread and hand the bytes to writeFile() on a worker.
class OrchestrationStore
{
public:
    static inline const QString kFleetFile = QStringLiteral("fleet.json");
    static inline const QString kAutomationsFile = QStringLiteral("automations.json");
    static inline const QString kUsageLedgerFile = QStringLiteral("usage-ledger.json");
    static inline const QString kReviewAnnotationsFile = QStringLiteral("review-annotations.json");
    // The ledger keeps only the newest events.
    static constexpr qsizetype kUsageLedgerLimit = 1000;
    // Guidance files larger than this are not read.
    static constexpr qint64 kMaxGuidanceFileBytes = 1000000;
    // Characters of a guidance file kept as its summary.
    static constexpr qsizetype kGuidanceSummaryCharacters = 1600;

    // <data>/Orchestration
    static QString folder();
    // The location of `name` inside the folder; "contexts/<id>.json" lands in its
    // sub-folder.
    static QString url(const QString &name);
    // "contexts/" + the workspace id in lower case + ".json"
    static QString contextFileName(const QUuid &workspaceID);

    // The file form of a value.
    static QByteArray encode(const QJsonValue &value);
    // Creates the missing folders (0700) and replaces the file atomically (0600).
    static bool writeFile(const QString &path, const QByteArray &bytes);
    static bool save(const QJsonValue &value, const QString &path);

    static QList<FleetHost> loadFleet();
    static bool saveFleet(const QList<FleetHost> &hosts);
    static QList<AutomationRecipe> loadAutomations();
    static bool saveAutomations(const QList<AutomationRecipe> &recipes);
    static QList<UsageLedgerEvent> loadUsageLedger();
    // Keeps the newest kUsageLedgerLimit events, oldest first.
    static bool saveUsageLedger(const QList<UsageLedgerEvent> &events);
    static QList<ReviewAnnotation> loadReviewAnnotations();
    static bool saveReviewAnnotations(const QList<ReviewAnnotation> &annotations);

    // The stored profile, or an empty one dated now when there is none or it does not decode.
    static ProjectContextProfile loadStoredProjectContext(const QUuid &workspaceID);
    static bool saveProjectContext(const ProjectContextProfile &profile, const QUuid &workspaceID);
    // The stored profile with its guidance files discovered afresh in `workspacePath`.
    static ProjectContextProfile loadProjectContext(
        const QUuid &workspaceID, const QString &workspacePath);

    // The guidance files of a project folder, in a fixed order: AGENTS.md, CLAUDE.md,
    // README.md, .cursorrules, .github/copilot-instructions.md, then the md/mdc/txt entries
    // of .cursor/rules. A candidate whose real location is outside the project (a symbolic
    // link pointing elsewhere) is skipped, as are unreadable, oversized, non-UTF-8 and
    // blank files.
    static QList<ProjectContextSource> discoverContextSources(const QString &projectPath);

    // The file at `path` read and parsed, or nullopt when it is missing or unreadable (left
    // alone) or does not parse as JSON (moved aside).
    static std::optional<QJsonValue> readDocument(const QString &path);
    // Moves an undecodable file aside so that no later save writes over it.
    static void keepAside(const QString &path, const QString &why);
};

} // namespace kestrove::model
