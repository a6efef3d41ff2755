/*
 * Checks the composer's text functions as pairs of input and expected string, with no window,
 * model or fixture. The tables stream a row's input when a check fails, so the message names the
 * case. The strings are written out in full, so a change of wording has to be made here too.
 */
#include "ui/common/ComposerText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrove;
using namespace kestrove::ui::composer;

namespace {

TEST(ComposerText, QueueHelpAndPreview)
{
    // Only a count of one takes the singular; zero reads as a plural.
    EXPECT_EQ(ComposerText::queuedTasks(1), QStringLiteral("1 queued task"));
    EXPECT_EQ(ComposerText::queuedTasks(2), QStringLiteral("2 queued tasks"));
    EXPECT_EQ(ComposerText::queuedTasks(0), QStringLiteral("0 queued tasks"));

    // The preview is the first line that isn't empty, and it isn't trimmed: in the third row the
    // line of two spaces wins over "later". Text made of line breaks alone comes back whole.
    const struct
    {
        const char *text;
        const char *preview;
    } previews[] = {
        { "fix the build", "fix the build" },
        { "\n\nsecond line\nthird", "second line" },
        { "\r\n  \nlater", "  " },
        { "\n\n", "\n\n" },
        { "", "" },
    };
    for (const auto &row : previews)
        EXPECT_EQ(
            ComposerText::queuePreview(QString::fromUtf8(row.text)), QString::fromUtf8(row.preview))
            << row.text;
}

TEST(ComposerText, PercentagesRoundHalfAwayFromZeroAndCreditsCount)
{
    // Halves move away from zero on both sides, so 49.5 gives 50 and -0.5 gives -1. Values over
    // 100 aren't capped.
    const struct
    {
        double used;
        const char *label;
    } rows[] = {
        { 49.5, "50% used" },
        { 49.4, "49% used" },
        { 130.2, "130% used" },
        { -0.5, "-1% used" },
        { 0, "0% used" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(ComposerText::percentUsed(row.used), QString::fromUtf8(row.label)) << row.used;
    // NaN and infinity have no whole number to round to, so a dash takes its place.
    EXPECT_EQ(ComposerText::percentUsed(std::nan("")), QStringLiteral("\u2014% used"));
    EXPECT_EQ(ComposerText::percentUsed(std::numeric_limits<double>::infinity()),
        QStringLiteral("\u2014% used"));

    EXPECT_EQ(ComposerText::resetCredits(1), QStringLiteral("1 reset credit available"));
    EXPECT_EQ(ComposerText::resetCredits(0), QStringLiteral("0 reset credits available"));
    EXPECT_EQ(ComposerText::resetCredits(3), QStringLiteral("3 reset credits available"));
}

TEST(ComposerText, AttachmentPathsAreRelativeOnlyInsideTheProject)
{
    const std::optional<QString> project = QStringLiteral("/p");
    // "/pfoo/x" starts with the letters of "/p" but lies outside it, so a plain prefix test would
    // be wrong. The project folder itself stays absolute. Dots are resolved in both file and
    // folder before comparing: "/q/../p/b.txt" against "/p/." gives "b.txt". Without a folder the
    // path is kept exactly as given, dots included.
    const struct
    {
        const char *file;
        std::optional<QString> folder;
        const char *stored;
    } rows[] = {
        { "/p/docs/notes.md", project, "docs/notes.md" },
        { "/pfoo/x", project, "/pfoo/x" },
        { "/p", project, "/p" },
        { "/p/./docs/../a.txt", project, "a.txt" },
        { "/q/../p/b.txt", QStringLiteral("/p/."), "b.txt" },
        { "/other/./x", std::nullopt, "/other/./x" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(ComposerText::attachmentPath(QString::fromUtf8(row.file), row.folder),
            QString::fromUtf8(row.stored))
            << row.file;
}

TEST(ComposerText, MenuTitlesAndPlaceholders)
{
    // The mark follows the title after two spaces; an unchecked title gets no padding.
    EXPECT_EQ(ComposerText::checked(QStringLiteral("Ask"), true), QStringLiteral("Ask  \u2713"));
    EXPECT_EQ(ComposerText::checked(QStringLiteral("Ask"), false), QStringLiteral("Ask"));
    EXPECT_EQ(ComposerText::routingTitle(model::ProviderRoutingMode::localFirst),
        QStringLiteral("Local first"));
    EXPECT_EQ(ComposerText::routingTitle(model::ProviderRoutingMode::glm), QStringLiteral("GLM"));
    EXPECT_EQ(ComposerText::routingSymbol(model::ProviderRoutingMode::automatic),
        QStringLiteral("arrow.triangle.branch"));
    EXPECT_EQ(
        ComposerText::routingSymbol(model::ProviderRoutingMode::codex), QStringLiteral("sparkles"));
    // The plan mode passed here leaves no trace in the chat wording, while the build text below
    // speaks of reviewing.
    EXPECT_EQ(ComposerText::placeholder(model::AppSection::chat, model::TaskWorkflowMode::plan),
        QStringLiteral("Message kestrove\u2026"));
    EXPECT_EQ(ComposerText::placeholder(model::AppSection::build, model::TaskWorkflowMode::review),
        QStringLiteral("What should the agent review?"));
}

} // namespace
