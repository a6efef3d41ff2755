/*
 * Checks the text that hands a coding task from one provider to another, or to a new session of
 * the same one. An Input with the request, plan, visible conversation, workspace and project
 * context goes into build(), and the tests compare the prompt or parts of it, including its
 * fallbacks and length limits. The repository section can be supplied in the input;
 * repositoryState(), which produces such text from a real repository, is tested separately with
 * GitTestRepo.
 */
#include "GitTestRepo.h"

#include "safety/HandoffCapsule.h"

#include <gtest/gtest.h>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::HandoffCapsule;
using kestrove::testing::GitTestRepo;

namespace {

// A missing title and an empty one are not the same: the first gives "USER:", the second "SYSTEM
// :" with a space before the colon.
model::ChatEntry entry(model::ChatEntryKind kind, const QString &text,
    std::optional<model::AgentProvider> provider = std::nullopt,
    std::optional<QString> title = std::nullopt)
{
    model::ChatEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    e.kind = kind;
    e.text = text;
    e.provider = provider;
    e.title = title;
    return e;
}

model::PlanEntry step(const QString &content, const QString &status)
{
    model::PlanEntry p;
    p.id = "plan-0";
    p.content = content;
    p.status = status;
    p.priority = "medium";
    return p;
}

const char *kHeader = "Continue this coding task after an automatic provider handoff from ";
// The provider names go between kHeader and this text, which therefore starts with the full stop
// that ends the first sentence.
const char *kRules
    = ".\n\nDo not restart completed work. Inspect the current working tree because its files "
      "are the source of truth. Preserve the user's approval mode and ask for approval when "
      "your runtime requires it.\n\nORIGINAL USER REQUEST\n";

} // namespace

TEST(HandoffCapsule, PromptByteForByte)
{
    HandoffCapsule::Input input;
    input.from = model::AgentProvider::codex;
    input.to = model::AgentProvider::claude;
    input.originalPrompt = "Fix the parser";
    // One entry of each kind with its own treatment: the thought must be left out, the provider is
    // shown in brackets, and a title follows it before the colon.
    input.entries = {
        entry(model::ChatEntryKind::user, "Fix the parser"),
        entry(model::ChatEntryKind::thought, "thinking hard"),
        entry(model::ChatEntryKind::tool, "{\"cmd\":\"make test\"}", model::AgentProvider::codex,
            QStringLiteral("Run tests")),
        entry(model::ChatEntryKind::assistant, "Tests pass.", model::AgentProvider::codex),
        entry(model::ChatEntryKind::system, "Switched.", std::nullopt, QString()),
    };
    input.plan = { step("Read the code", "completed"), step("Fix it", "in_progress") };
    input.workspacePath = "/work/project";
    // Supplying the snapshot keeps the expected text fixed, and the workspace path can be one that
    // need not exist.
    input.repositorySnapshot = QStringLiteral("$ git status --short --branch\n## main");
    input.projectContext = "KESTROVE PROJECT CONTEXT\nPROJECT INSTRUCTIONS\nBe brief.";

    const std::string expected = std::string(kHeader) + "Codex to Claude" + kRules
        + "Fix the parser\n\nACTIVE PLAN\n- [completed] Read the code\n- [in_progress] Fix it"
          "\n\nRECENT VISIBLE CONVERSATION\n"
          "USER: Fix the parser\n\n"
          "TOOL [Codex] Run tests: {\"cmd\":\"make test\"}\n\n"
          "ASSISTANT [Codex]: Tests pass.\n\n"
          "SYSTEM : Switched."
          "\n\nWORKSPACE\n/work/project"
          "\n\nREPOSITORY SNAPSHOT\n$ git status --short --branch\n## main"
          "\n\nPROJECT CONTEXT\nKESTROVE PROJECT CONTEXT\nPROJECT INSTRUCTIONS\nBe brief.";
    EXPECT_EQ(HandoffCapsule::build(input).toStdString(), expected);
}

TEST(HandoffCapsule, FallbacksWhenThereIsNothingToShow)
{
    QTemporaryDir plain;
    HandoffCapsule::Input input;
    input.from = model::AgentProvider::grok;
    input.to = model::AgentProvider::local;
    // An empty request gets no fallback text: its heading is followed directly by the blank line
    // before the plan.
    input.originalPrompt = "";
    // Thoughts are not visible conversation, so this input counts as having none although the list
    // is not empty.
    input.entries = { entry(model::ChatEntryKind::thought, "only a thought") };
    input.workspacePath = plain.path();
    input.projectContext = "";
    const std::string expected = std::string(kHeader) + "Grok to Local" + kRules
        + "\n\nACTIVE PLAN\nNo active plan was reported."
          "\n\nRECENT VISIBLE CONVERSATION\nNo visible conversation was available."
          "\n\nWORKSPACE\n"
        + plain.path().toStdString()
        + "\n\nREPOSITORY SNAPSHOT\nNo Git snapshot is available; inspect the workspace directly."
          "\n\nPROJECT CONTEXT\nNo project-level context was configured.";
    EXPECT_EQ(HandoffCapsule::build(input).toStdString(), expected);
    // The background variant must give the same text as the direct call.
    EXPECT_EQ(HandoffCapsule::buildInBackground(input).result().toStdString(), expected);

    // Spaces are not the same as empty: they are passed on untrimmed and no fallback sentence
    // appears.
    input.projectContext = "   ";
    EXPECT_TRUE(HandoffCapsule::build(input).endsWith("\n\nPROJECT CONTEXT\n   "));
}

TEST(HandoffCapsule, ConversationKeepsTheLast40VisibleEntriesAndTheLast24000Characters)
{
    HandoffCapsule::Input input;
    // Messages and thoughts alternate, which shows the order of the steps. Thoughts are removed
    // first and then the last 40 entries kept, messages 60 to 99; cutting first would leave only
    // the 20 messages from 80 on.
    for (int i = 0; i < 100; ++i) {
        input.entries.append(entry(model::ChatEntryKind::user, "message " + QString::number(i)));
        input.entries.append(entry(model::ChatEntryKind::thought, "thought " + QString::number(i)));
    }
    input.repositorySnapshot = QStringLiteral("snap");
    const QString prompt = HandoffCapsule::build(input);
    EXPECT_TRUE(
        prompt.contains("RECENT VISIBLE CONVERSATION\nUSER: message 60\n\nUSER: message 61"));
    EXPECT_FALSE(prompt.contains("message 59"));
    EXPECT_FALSE(prompt.contains("thought"));

    // The text has 30003 characters and its "ASSISTANT: " label 11 more, so the section is over
    // the limit and loses its beginning, label included.
    input.entries = { entry(model::ChatEntryKind::assistant, QString(30000, 'x') + "END") };
    const QString cut = HandoffCapsule::build(input);
    // 28 is the length of the heading with its newline, so start is the first character of the
    // conversation itself.
    const qsizetype start = cut.indexOf("RECENT VISIBLE CONVERSATION\n") + 28;
    const qsizetype end = cut.indexOf("\n\nWORKSPACE\n");
    EXPECT_EQ(end - start, 24000);
    EXPECT_EQ(cut.mid(start, 5), "xxxxx");
}

TEST(HandoffCapsule, RepositoryStateHasOneSectionPerCommandWithOutput)
{
    GitTestRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.commitAll("base");
    // In an unchanged repository both diff commands print nothing, and a command without output
    // leaves no heading behind.
    EXPECT_EQ(
        HandoffCapsule::repositoryState(repo.path()), "$ git status --short --branch\n## main");

    // One change stays in the working tree and the other is staged, so each of the two diff
    // commands has exactly one file to report.
    repo.write("a.txt", "a\nmore\n");
    repo.write("b.txt", "b\nstaged\n");
    repo.git({ "add", "b.txt" });
    // Git indents the lines of --stat by one space. The expected text lacks it on the first line
    // of each section and keeps it on the summary line.
    EXPECT_EQ(HandoffCapsule::repositoryState(repo.path()).toStdString(),
        "$ git status --short --branch\n## main\n M a.txt\nM  b.txt\n\n"
        "$ git diff --stat\na.txt | 1 +\n 1 file changed, 1 insertion(+)\n\n"
        "$ git diff --cached --stat\nb.txt | 1 +\n 1 file changed, 1 insertion(+)");
}

TEST(HandoffCapsule, AConversationThatStaysWithItsProviderIsNotCalledAHandoff)
{
    HandoffCapsule::Input input;
    input.from = model::AgentProvider::grok;
    input.to = model::AgentProvider::grok;
    input.originalPrompt = "Go on";
    input.repositorySnapshot = QStringLiteral("snap");
    const QString prompt = HandoffCapsule::build(input);
    // With equal providers the opening sentence changes, while the instructions that follow it
    // stay the same.
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "Continue this coding task in a new Grok session.\n\nDo not restart completed work.")))
        << prompt.left(120).toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("Grok to Grok")));
}

TEST(HandoffCapsule, RepositoryStateCarriesNoColourWhateverTheUserConfigured)
{
    const QString config = kt::testHome() + "/.gitconfig";
    // "always" makes Git colour its output even when it goes to a pipe and not to a terminal.
    kt::writeFile(config, "[color]\n\tui = always\n\tstatus = always\n\tdiff = always\n");
    // Deletes the configuration when the test ends, also after a failed check, so that it cannot
    // colour the output of later tests.
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove { config };

    GitTestRepo repo;
    repo.write("a.txt", "one\n");
    repo.commitAll("first");
    repo.write("a.txt", "two\n");
    repo.write("new.txt", "new\n");
    const QString state = HandoffCapsule::repositoryState(repo.path());
    EXPECT_TRUE(state.contains(QStringLiteral("$ git status --short --branch\n## ")))
        << state.toStdString();
    // Colour codes would stand between the status letter and the file name, so this plain match
    // already depends on their absence.
    EXPECT_TRUE(state.contains(QStringLiteral(" M a.txt"))) << state.toStdString();
    // 0x1b is the escape character that begins a terminal colour sequence.
    EXPECT_FALSE(state.contains(QChar(0x1b))) << state.toStdString();
}
