/*
 * Writes the text that lets a new agent session carry on a coding task. build() joins fixed
 * instructions, the original request, the plan, the latest conversation, the repository state and
 * the project context under headings, with a plain sentence in place of several parts when they
 * are empty. Git is run only if the input brings no snapshot, and then build() blocks until the
 * commands end.
 */
#include "safety/HandoffCapsule.h"

#include "model/Graphemes.h"
#include "model/ProviderRegistry.h"
#include "safety/Background.h"
#include "safety/GitRunner.h"

#include <QStringDecoder>
#include <QStringList>

namespace kestrove::safety {

namespace {

QString shortLabel(model::AgentProvider provider)
{
    return model::ProviderRegistry::descriptor(provider).shortLabel;
}

QString roleLabel(model::ChatEntryKind kind)
{
    switch (kind) {
    case model::ChatEntryKind::user:
        return QStringLiteral("USER");
    case model::ChatEntryKind::assistant:
        return QStringLiteral("ASSISTANT");
    case model::ChatEntryKind::tool:
        return QStringLiteral("TOOL");
    case model::ChatEntryKind::system:
        return QStringLiteral("SYSTEM");
    case model::ChatEntryKind::thought:
        break;
    }
    // A value matching no case is also labelled THOUGHT. conversationWindow drops thoughts before
    // rendering, so this label can appear only when renderEntry is called directly.
    return QStringLiteral("THOUGHT");
}

QString conversationWindow(const QList<model::ChatEntry> &entries)
{
    // Pointers avoid copying the entries; they stay valid because the caller's list is not changed
    // during this call.
    QList<const model::ChatEntry *> visible;
    for (const auto &entry : entries) {
        if (entry.kind != model::ChatEntryKind::thought)
            visible.append(&entry);
    }
    // Thoughts are already gone, so they do not use up the entry limit. With five visible entries
    // too many, the first five are skipped; with fewer than the limit, qMax keeps the start at 0.
    const qsizetype first = qMax<qsizetype>(0, visible.size() - HandoffCapsule::kMaxEntries);
    QStringList rendered;
    for (qsizetype i = first; i < visible.size(); ++i)
        rendered.append(HandoffCapsule::renderEntry(*visible.at(i)));
    // The second limit keeps the end of the joined text, so the newest words survive and the
    // oldest rendered entry may lose its label.
    return model::graphemeSuffix(
        rendered.join(QStringLiteral("\n\n")), HandoffCapsule::kMaxConversationCharacters);
}

} // namespace

// Provider and title are optional: an entry with neither reads "USER: text", one with a title
// "TOOL title: text".
QString HandoffCapsule::renderEntry(const model::ChatEntry &entry)
{
    QString text = roleLabel(entry.kind);
    if (entry.provider)
        text += QStringLiteral(" [") + shortLabel(*entry.provider) + QLatin1Char(']');
    if (entry.title)
        text += QLatin1Char(' ') + *entry.title;
    return text + QStringLiteral(": ") + entry.text;
}

// Each command stands alone: one that fails, times out or prints nothing is left out and the rest
// still count. The result is empty if none gives text, which build() replaces with a sentence.
QString HandoffCapsule::repositoryState(const QString &workspacePath)
{
    const QList<QStringList> commands {
        { QStringLiteral("status"), QStringLiteral("--short"), QStringLiteral("--branch") },
        { QStringLiteral("diff"), QStringLiteral("--stat") },
        { QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--stat") },
    };
    GitRunner::Options options;
    options.mergeStderr = true;
    QStringList sections;
    for (const QStringList &command : commands) {
        QStringList arguments = command;
        // These options belong to the diff subcommand, so they go right after its name. The
        // heading below is made from the short command and does not show them.
        if (command.first() == QStringLiteral("diff"))
            arguments = QStringList { QStringLiteral("diff") } + GitRunner::diffFormatArguments()
                + command.mid(1);
        const GitResult result = GitRunner::run(workspacePath, arguments, options);
        if (!result.succeeded())
            continue;
        // Output that is not valid UTF-8 drops its whole section, unlike GitResult::text(), which
        // puts in replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(result.output);
        if (decoder.hasError())
            continue;
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        sections.append(QStringLiteral("$ git ") + command.join(QLatin1Char(' '))
            + QLatin1Char('\n') + trimmed);
    }
    return sections.join(QStringLiteral("\n\n"));
}

QString HandoffCapsule::build(const Input &input)
{
    QStringList planLines;
    // A step with status "pending" and content "Add tests" becomes "- [pending] Add tests".
    for (const auto &step : input.plan)
        planLines.append(QStringLiteral("- [") + step.status + QStringLiteral("] ") + step.content);
    const QString plan = planLines.isEmpty() ? QStringLiteral("No active plan was reported.")
                                             : planLines.join(QLatin1Char('\n'));
    QString conversation = conversationWindow(input.entries);
    if (conversation.isEmpty())
        conversation = QStringLiteral("No visible conversation was available.");
    // Only a missing snapshot makes Git run. One that is present but empty counts as already read
    // and gets the sentence below.
    QString snapshot = input.repositorySnapshot ? *input.repositorySnapshot
                                                : repositoryState(input.workspacePath);
    if (snapshot.isEmpty())
        snapshot = QStringLiteral("No Git snapshot is available; inspect the workspace directly.");
    const QString context = input.projectContext.isEmpty()
        ? QStringLiteral("No project-level context was configured.")
        : input.projectContext;

    // A conversation that stays with its provider but not with its session (a fork, a
    // moved thread) is no handoff between providers.
    const QString header = input.from == input.to
        ? QStringLiteral("Continue this coding task in a new ") + shortLabel(input.to)
            + QStringLiteral(" session")
        : QStringLiteral("Continue this coding task after an automatic provider handoff from ")
            + shortLabel(input.from) + QStringLiteral(" to ") + shortLabel(input.to);
    // The header carries no full stop of its own; the text joined here supplies it.
    return header
        + QStringLiteral(".\n\nDo not restart completed work. Inspect the current working tree "
                         "because its files are the source of truth. Preserve the user's "
                         "approval mode and ask for approval when your runtime requires it."
                         "\n\nORIGINAL USER REQUEST\n")
        + input.originalPrompt + QStringLiteral("\n\nACTIVE PLAN\n") + plan
        + QStringLiteral("\n\nRECENT VISIBLE CONVERSATION\n") + conversation
        + QStringLiteral("\n\nWORKSPACE\n") + input.workspacePath
        + QStringLiteral("\n\nREPOSITORY SNAPSHOT\n") + snapshot
        + QStringLiteral("\n\nPROJECT CONTEXT\n") + context;
}

QFuture<QString> HandoffCapsule::buildInBackground(const Input &input)
{
    // The job works on its own copy of the input. Without a given snapshot, the Git state is that
    // of the moment the worker runs, not of this call.
    return runInBackground([input] { return build(input); }, WorkPriority::utility);
}

} // namespace kestrove::safety
