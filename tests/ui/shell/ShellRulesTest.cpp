/*
 * Checks the shell's stateless rules with plain values, without an application model or a window.
 * Most of the tests are tables: a row holds the input and the expected result, and a loop passes
 * it to the rule and names the row on failure. The remaining tests cover the theme's colours and
 * hairline, the icon lookup and the shortcut texts. The icon test is the one that needs a step
 * beforehand, because the icon theme must be installed before icons are looked up.
 */
#include "ui/shell/ShellRules.h"
#include "platform/DesktopWords.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/controls/ShellIcons.h"

#include <QIcon>

#include <gtest/gtest.h>

using namespace kestrove::ui::shell;
using namespace kestrove::ui::controls;
using kestrove::model::AppSection;

namespace {

// One table row; the name is streamed into the failure message, as the loop gives no other hint of
// which row failed.
struct BreadcrumbCase
{
    const char *name;
    BreadcrumbInput input;
    Breadcrumb expected;
};

// Input as the local sections see it. A nullopt means nothing is selected, which is not the same
// as an empty string. The pairing name is filled in here too, so the local rows also show that it
// stays out of their breadcrumbs.
BreadcrumbInput local(
    AppSection section, std::optional<QString> workspace, std::optional<QString> thread)
{
    BreadcrumbInput input;
    input.section = section;
    input.workspaceName = std::move(workspace);
    input.threadTitle = std::move(thread);
    input.pairingName = kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac"));
    return input;
}

// Fills the local names with "ignored" on purpose: if the rule used them in the Remote section,
// that word would turn up in the result and the row would fail.
BreadcrumbInput remoteInput(
    std::optional<QString> host, std::optional<QString> workspace, std::optional<QString> thread)
{
    BreadcrumbInput input
        = local(AppSection::remote, QStringLiteral("ignored"), QStringLiteral("ignored"));
    input.snapshotHostName = std::move(host);
    input.remoteWorkspaceName = std::move(workspace);
    input.remoteThreadTitle = std::move(thread);
    return input;
}

const QString chatIcon = QStringLiteral("bubble.left.and.bubble.right.fill");
const QString codeIcon = QStringLiteral("folder.fill");

} // namespace

TEST(WindowBreadcrumb, SegmentsFollowTheSectionAndTheSelection)
{
    // Missing values fall back step by step. General is shown as "Chat", and a missing thread
    // becomes "New chat" in Chat but "New task" in Code; with no workspace a single application
    // name remains. In Remote, the snapshot's host name replaces the pairing name, and a missing
    // thread adds no segment. The last row keeps an empty title as an empty segment, since the
    // fallback is for nullopt alone.
    const BreadcrumbCase cases[] = {
        { "chat, General, no thread",
            local(AppSection::chat, QStringLiteral("General"), std::nullopt),
            { chatIcon, { QStringLiteral("Chat"), QStringLiteral("New chat") } } },
        { "code, project and thread",
            local(AppSection::build, QStringLiteral("lumen"), QStringLiteral("Fix login")),
            { codeIcon, { QStringLiteral("lumen"), QStringLiteral("Fix login") } } },
        { "code, project, no thread",
            local(AppSection::build, QStringLiteral("lumen"), std::nullopt),
            { codeIcon, { QStringLiteral("lumen"), QStringLiteral("New task") } } },
        { "chat, nothing selected", local(AppSection::chat, std::nullopt, std::nullopt),
            { chatIcon, { QStringLiteral("kestrove") } } },
        { "code, nothing selected", local(AppSection::build, std::nullopt, std::nullopt),
            { codeIcon, { QStringLiteral("kestrove") } } },
        { "imagine, whatever is selected",
            local(AppSection::imagine, QStringLiteral("lumen"), QStringLiteral("x")),
            { QStringLiteral("sparkles.rectangle.stack.fill"),
                { QStringLiteral("Imagine"), QStringLiteral("Local creation library") } } },
        { "remote before the first snapshot", remoteInput(std::nullopt, std::nullopt, std::nullopt),
            { QStringLiteral("desktopcomputer.and.macbook"),
                { kestrove::platform::DesktopWords::say(QStringLiteral("Host Mac")) } } },
        { "remote, snapshot only",
            remoteInput(QStringLiteral("studio"), std::nullopt, std::nullopt),
            { QStringLiteral("desktopcomputer.and.macbook"), { QStringLiteral("studio") } } },
        { "remote, workspace without thread",
            remoteInput(QStringLiteral("studio"), QStringLiteral("api"), std::nullopt),
            { QStringLiteral("desktopcomputer.and.macbook"),
                { QStringLiteral("studio"), QStringLiteral("api") } } },
        { "a thread with an empty title",
            local(AppSection::chat, QStringLiteral("General"), QString()),
            { chatIcon, { QStringLiteral("Chat"), QString() } } },
    };
    // A failing row does not stop the loop, so one run reports all the wrong rows.
    for (const auto &c : cases)
        EXPECT_EQ(breadcrumb(c.input), c.expected) << c.name;
}

TEST(RootLayout, CompactBelow760ZoomedPoints)
{
    const struct
    {
        double windowWidth;
        double scale;
        bool compact;
    } cases[] = {
        { 759.9, 1.0, true },
        { 760, 1.0, false },
        { 1200, 1.0, false },
        { 1139, 1.5, true },
        { 1140, 1.5, false },
        { 607.9, 0.8, true },
        { 608, 0.8, false },
    };
    // The rule takes a width already divided by the scale, so the caller does the division. At
    // scale 1.5, 1139 gives about 759.3 and is compact, while 1140 gives exactly 760 and is not.
    // At 0.8 the border moves down to 608.
    for (const auto &c : cases)
        EXPECT_EQ(isCompactLayout(c.windowWidth / c.scale), c.compact)
            << c.windowWidth << " at " << c.scale;
}

TEST(RootLayout, SlidingSidebarLeaves46PointsUpTo264)
{
    // 280 - 46 = 234 is below the limit, 310 - 46 = 264 just reaches it, and 700 - 46 = 654 is cut
    // to 264.
    EXPECT_DOUBLE_EQ(slidingSidebarWidth(280), 234);
    EXPECT_DOUBLE_EQ(slidingSidebarWidth(310), 264);
    EXPECT_DOUBLE_EQ(slidingSidebarWidth(700), 264);
}

TEST(RootLayout, UpdateDecisionMessageNamesActiveAndQueuedWork)
{
    // The two sentences are appended independently. Active work starts after a blank line; queued
    // work follows with one space, even when it comes directly after the base text, as in the last
    // row. A count of zero leaves its sentence out, and noun and verb change between 1 and 2.
    const QString base = QStringLiteral("kestrove 2.0 is ready.");
    const struct
    {
        int active;
        int queued;
        QString expected;
    } cases[] = {
        { 0, 0, base },
        { 1, 2,
            base
                + QStringLiteral("\n\n1 active session will be stopped before kestrove relaunches."
                                 " 2 queued tasks are saved and will remain queued.") },
        { 2, 1,
            base
                + QStringLiteral("\n\n2 active sessions will be stopped before kestrove relaunches."
                                 " 1 queued task is saved and will remain queued.") },
        { 0, 3, base + QStringLiteral(" 3 queued tasks are saved and will remain queued.") },
    };
    // The two counts are printed without a separator, so a failure in the second row ends in "12",
    // meaning 1 active and 2 queued.
    for (const auto &c : cases)
        EXPECT_EQ(updateDecisionMessage(base, c.active, c.queued), c.expected)
            << c.active << c.queued;
}

TEST(WindowToolbar, RemoteStatusTexts)
{
    const std::pair<const char *, const char *> cases[] = {
        { "connected.lan", "Direct on local network" },
        { "connected.relay", "Secure internet relay" },
        { "reconnecting", "Reconnecting…" },
        { "failed", "Connection problem" },
        { "disconnected", "Not connected" },
        { "connecting", "Connecting…" },
        { "waitingForHost", "Waiting for host Mac…" },
    };
    // The expected text goes through the same word substitution as the interface, so rows that
    // mention a Mac hold for the desktop's wording. Decoding as UTF-8 is needed for the ellipsis
    // character.
    for (const auto &[state, text] : cases)
        EXPECT_EQ(remoteStatusText(QString::fromUtf8(state)),
            kestrove::platform::DesktopWords::say(QString::fromUtf8(text)))
            << state;
}

TEST(KestroveTheme, PaletteAndHairline)
{
    // QColor stores 16 bits per channel, so these comparisons are finer than 8-bit colour: 0.055
    // becomes 3604, while the 8-bit value 14 would become 3598 and fail.
    EXPECT_EQ(KestroveTheme::canvas(), QColor::fromRgbF(0.055f, 0.059f, 0.051f));
    EXPECT_EQ(KestroveTheme::acid(), QColor::fromRgbF(0.851f, 1.0f, 0.388f));
    EXPECT_EQ(KestroveTheme::warning(), QColor::fromRgbF(0.96f, 0.647f, 0.31f));
    EXPECT_EQ(KestroveTheme::acid().alphaF(), 1.0f);
    // The line gets thinner as the argument grows: 1 / 2 = 0.5 and 1 / 1 = 1.
    EXPECT_DOUBLE_EQ(KestroveTheme::hairlineFor(2), 0.5);
    EXPECT_DOUBLE_EQ(KestroveTheme::hairlineFor(1), 1);
}

TEST(ShellIcons, EverySymbolOfTheShellHasADesktopIcon)
{
    // Must come before the loop, since hasThemeIcon looks in the theme that is current at that
    // moment.
    ShellIcons::installTheme();
    for (const char *symbol : { "sidebar.left", "sidebar.trailing", "magnifyingglass",
             "square.and.pencil", "arrow.clockwise", "arrow.triangle.branch", "folder",
             "folder.fill", "ellipsis.circle", "doc.on.doc", "square.and.arrow.up", "pin", "pencil",
             "archivebox", "trash", "xmark", "exclamationmark.triangle.fill", "chevron.right",
             "chevron.down", "bubble.left.and.bubble.right.fill", "desktopcomputer.and.macbook",
             "plus", "arrow.up", "exclamationmark.circle.fill", "xmark.circle.fill" }) {
        const QString icon = ShellIcons::iconFor(QString::fromUtf8(symbol));
        // A symbol without a mapping ends the test here, as there is no name to look up. A mapped
        // name that the theme lacks is reported below and the loop goes on.
        ASSERT_FALSE(icon.isEmpty()) << symbol;
        EXPECT_TRUE(QIcon::hasThemeIcon(icon)) << symbol << " -> " << icon.toStdString();
    }
}

TEST(Shortcuts, HelpTextsShowTheDesktopBinding)
{
    // Both bindings must come back unchanged, with one modifier and with two.
    EXPECT_EQ(shortcutText(QStringLiteral("Ctrl+N")), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(shortcutText(QStringLiteral("Ctrl+Alt+Up")), QStringLiteral("Ctrl+Alt+Up"));
}
