/*
 * Checks the text that is composed for a turn, and the short labels and titles cut from a prompt.
 * The expected strings are written out in full, so a change in wording, section order or blank
 * lines fails here.
 */
#include "engine/TurnComposer.h"
#include "support/AttachedFile.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::engine;
using kestrove::testing::attachedFile;

namespace {

// Repeats the wording on purpose instead of reading it from the composer, so that an accidental
// edit there is noticed.
const QString kStyle = QStringLiteral(
    "RESPONSE STYLE\nWrite for easy scanning in readable Markdown. Lead with the direct answer. "
    "Use short paragraphs, descriptive headings only when useful, and bullets or numbered steps "
    "for multiple points. Put commands and code in fenced blocks. Never return a long wall of "
    "prose.");

} // namespace

TEST(TurnComposerTest, BuildModeWithoutContextIsStyleRequestAndText)
{
    EXPECT_EQ(TurnComposer::compose(
                  QStringLiteral("fix the tests"), {}, model::TaskWorkflowMode::build, {}),
        kStyle + QStringLiteral("\n\nUSER REQUEST:\nfix the tests"));
}

TEST(TurnComposerTest, ReviewModeListsAttachmentsAndContextGoesFirst)
{
    const QString composed = TurnComposer::compose(QStringLiteral("look"),
        { attachedFile(QStringLiteral("a.txt")), attachedFile(QStringLiteral("/b/c.png")) },
        model::TaskWorkflowMode::review, QStringLiteral("KESTROVE PROJECT CONTEXT\nX"));
    // The start and the end are checked separately, which leaves the wording of the review
    // instructions between them open.
    EXPECT_TRUE(composed.startsWith(
        QStringLiteral("KESTROVE PROJECT CONTEXT\nX\n\nWORKFLOW MODE: REVIEW\n")));
    EXPECT_TRUE(composed.endsWith(kStyle
        + QStringLiteral("\n\nUSER REQUEST:\nlook\n\nAttached context:\n- @a.txt\n- @/b/c.png")));
}

TEST(TurnComposerTest, ContextBlockHasItsHeaderOnlyWithContent)
{
    auto profile = model::ProjectContextProfile::createEmpty(QDateTime::currentDateTimeUtc());
    // An empty profile gives an empty string, not a bare header.
    EXPECT_EQ(TurnComposer::projectContextBlock(profile), QString());
    profile.setInstructions(QStringLiteral("Use tabs."), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(TurnComposer::projectContextBlock(profile).startsWith(
        QStringLiteral("KESTROVE PROJECT CONTEXT\nPROJECT INSTRUCTIONS\nUse tabs.")));
}

TEST(TurnComposerTest, LabelsAndTitlesAreCutByCharacters)
{
    const QString hundred = QString(100, QLatin1Char('x'));
    // The prefix does not count towards the limit: 100 characters are cut to 48, which makes a
    // label of 56.
    EXPECT_EQ(TurnComposer::checkpointLabel(hundred),
        QStringLiteral("Before: ") + QString(48, QLatin1Char('x')));
    EXPECT_EQ(
        TurnComposer::checkpointLabel(QStringLiteral("a\nb")), QStringLiteral("Before: a\nb"));
    // A title is the first line, cut to 52 characters, so 60 become 52 and the "z" is never
    // reached.
    EXPECT_EQ(TurnComposer::titleFromPrompt(QString(60, QLatin1Char('y')) + QStringLiteral("\nz")),
        QString(52, QLatin1Char('y')));
    // The Unicode line separator ends the first line just as a newline does.
    EXPECT_EQ(TurnComposer::titleFromPrompt(QStringLiteral("first\u2028second")),
        QStringLiteral("first"));
    // An empty first line gives an empty title; the second line is not used instead.
    EXPECT_EQ(TurnComposer::titleFromPrompt(QStringLiteral("\nsecond")), QString());
    EXPECT_TRUE(TurnComposer::hasPlaceholderTitle(QStringLiteral("New chat")));
    // The comparison is case-sensitive, so a title typed in lower case counts as the user's own.
    EXPECT_FALSE(TurnComposer::hasPlaceholderTitle(QStringLiteral("new chat")));
}
