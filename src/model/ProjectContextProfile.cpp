/*
 * Turns what is kept about a workspace into prompt text, a one-line summary and JSON, and applies
 * the user's changes to it. The changing methods take the time from the caller, and a refused
 * change leaves updatedAt as it was. promptContext() and summary() use the same tests for what
 * counts as present, and neither looks at the hooks. toJson() and fromJson() share one set of
 * keys, of which only the hooks are read as optional.
 */
#include "model/ProjectContextProfile.h"

#include "model/Graphemes.h"
#include "model/StrictJson.h"

#include <QJsonArray>

namespace kestrove::model {

namespace {

// Adds a plain "s" for any count but 1, so it suits only nouns with a regular plural: 1 gives "1
// decision", 3 gives "3 decisions".
QString countedPart(qsizetype count, const QString &singular)
{
    QString part = QString::number(count) + QLatin1Char(' ') + singular;
    if (count != 1)
        part += QLatin1Char('s');
    return part;
}

} // namespace

ProjectContextProfile ProjectContextProfile::createEmpty(const QDateTime &now)
{
    ProjectContextProfile profile;
    profile.updatedAt = now;
    return profile;
}

// Builds the sections in order of importance under a cut from the end: discovered guidance is
// shortened first and the instructions last.
QString ProjectContextProfile::promptContext(qsizetype maxCharacters) const
{
    if (maxCharacters <= 0)
        return {};
    QStringList sections;

    // The field is public and can be set without setInstructions(), so it is trimmed again here.
    const QString trimmedInstructions = instructions.trimmed();
    if (!trimmedInstructions.isEmpty())
        sections << QStringLiteral("PROJECT INSTRUCTIONS\n") + trimmedInstructions;

    if (!pinnedFiles.isEmpty()) {
        QStringList lines;
        for (const QString &file : pinnedFiles)
            lines << QStringLiteral("- ") + file;
        sections << QStringLiteral("PINNED PROJECT FILES\n") + lines.join(QLatin1Char('\n'));
    }

    if (!decisions.isEmpty()) {
        QStringList lines;
        // Decisions run oldest first, so the newest are at the tail: with 25, first is 5 and
        // indexes 5 to 24 go out; with 8, qMax holds it at 0.
        const qsizetype first = qMax<qsizetype>(0, decisions.size() - kPromptDecisionCount);
        for (qsizetype i = first; i < decisions.size(); ++i)
            lines << QStringLiteral("- ") + decisions[i].title + QStringLiteral(": ")
                    + decisions[i].detail;
        sections << QStringLiteral("PROJECT DECISIONS\n") + lines.join(QLatin1Char('\n'));
    }

    if (!discoveredSources.isEmpty()) {
        // A summary goes in unchanged, inner line breaks included, so one entry can span several
        // lines.
        QStringList lines;
        for (const ProjectContextSource &source : discoveredSources)
            lines << QStringLiteral("- ") + source.path + QStringLiteral(": ") + source.summary;
        sections << QStringLiteral("DISCOVERED PROJECT GUIDANCE\n") + lines.join(QLatin1Char('\n'));
    }

    const QString joined = sections.join(QStringLiteral("\n\n"));
    // A grapheme is at least one UTF-16 unit, so text this short needs no counting.
    if (joined.size() <= maxCharacters)
        return joined;
    return graphemePrefix(joined, maxCharacters);
}

// Counts all decisions, including those beyond the newest 20 that the prompt carries. It gives
// nullopt exactly when promptContext() would have no section to write.
std::optional<QString> ProjectContextProfile::summary() const
{
    QStringList parts;
    if (!instructions.trimmed().isEmpty())
        parts << QStringLiteral("Instructions");
    if (!pinnedFiles.isEmpty())
        parts << countedPart(pinnedFiles.size(), QStringLiteral("pinned file"));
    if (!decisions.isEmpty())
        parts << countedPart(decisions.size(), QStringLiteral("decision"));
    if (!discoveredSources.isEmpty())
        parts << countedPart(discoveredSources.size(), QStringLiteral("guidance file"));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void ProjectContextProfile::setInstructions(const QString &text, const QDateTime &now)
{
    // Blank text clears the instructions. The date moves even when the text is the same as before.
    instructions = text.trimmed();
    updatedAt = now;
}

bool ProjectContextProfile::appendDecision(
    const QString &title, const QString &detail, const QDateTime &now)
{
    const QString cleanTitle = title.trimmed();
    const QString cleanDetail = detail.trimmed();
    if (cleanTitle.isEmpty() || cleanDetail.isEmpty())
        return false;
    // Appending keeps the oldest-first order by which promptContext() picks the newest.
    decisions.append(ProjectDecision::create(cleanTitle, cleanDetail, now));
    updatedAt = now;
    return true;
}

std::optional<ProjectHook> ProjectContextProfile::addHook(
    ProjectHookEvent event, const QString &relativeExecutablePath, const QDateTime &now)
{
    // The path is checked before the list is created, so a refused hook does not turn absent hooks
    // into an empty list, which toJson() would then write.
    std::optional<ProjectHook> hook = ProjectHook::create(event, relativeExecutablePath);
    if (!hook)
        return std::nullopt;
    if (!hooks)
        hooks.emplace();
    hooks->append(*hook);
    updatedAt = now;
    return hook;
}

bool ProjectContextProfile::removeHook(const QUuid &hookID, const QDateTime &now)
{
    if (!hooks)
        return false;
    // Removing the last hook leaves an empty list, not an absent one.
    const qsizetype removed
        = hooks->removeIf([&](const ProjectHook &hook) { return hook.id == hookID; });
    if (removed == 0)
        return false;
    updatedAt = now;
    return true;
}

QList<ProjectHook> ProjectContextProfile::enabledHooks(ProjectHookEvent event) const
{
    QList<ProjectHook> out;
    if (!hooks)
        return out;
    // The result holds copies, so changing them does not touch the profile.
    for (const ProjectHook &hook : *hooks) {
        if (hook.enabled && hook.event == event)
            out.append(hook);
    }
    return out;
}

QJsonObject ProjectContextProfile::toJson() const
{
    using K = ProjectContextProfileKeys;
    QJsonObject out {
        { QLatin1String(K::instructions), instructions },
        { QLatin1String(K::pinnedFiles), QJsonArray::fromStringList(pinnedFiles) },
        { QLatin1String(K::decisions), encodeRecordList(decisions) },
        { QLatin1String(K::discoveredSources), encodeRecordList(discoveredSources) },
        { QLatin1String(K::updatedAt), encodeIsoDate(updatedAt) },
    };
    // Absent and empty are kept apart: the key is left out only when there is no list at all.
    if (hooks)
        out.insert(QLatin1String(K::hooks), encodeRecordList(*hooks));
    return out;
}

std::optional<ProjectContextProfile> ProjectContextProfile::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = ProjectContextProfileKeys;
    StrictJsonObject in(value, QStringLiteral("profile"));
    ProjectContextProfile profile;
    profile.instructions = in.text(QLatin1String(K::instructions));
    profile.pinnedFiles = in.textList(QLatin1String(K::pinnedFiles));
    profile.decisions = in.records<ProjectDecision>(QLatin1String(K::decisions));
    profile.discoveredSources
        = in.records<ProjectContextSource>(QLatin1String(K::discoveredSources));
    profile.hooks = in.optionalRecords<ProjectHook>(QLatin1String(K::hooks));
    profile.updatedAt = in.date(QLatin1String(K::updatedAt));
    // The reads above are not checked one by one; finish() decides for all of them, so it must
    // stay after the last read, and a partly filled profile is never returned.
    if (!in.finish(error))
        return std::nullopt;
    return profile;
}

} // namespace kestrove::model
