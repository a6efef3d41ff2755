/*
 * Fixes how texts written for a Mac read on this desktop. One test passes whole sentences through
 * DesktopWords::say and compares the results; the other walks the replacement table itself and
 * checks that its outcomes are stable.
 */
#include "platform/DesktopWords.h"

#include <gtest/gtest.h>

using kestrove::platform::DesktopWords;

// Context decides the wording, so a word-by-word swap would fail here. "Mac" becomes "computer" in
// "this Mac", "kestrove" in "Mac is up to date", and vanishes with "native" in "their native Mac
// apps", which turns into "their default apps".
TEST(DesktopWords, SaysTheTextsInThisDesktopsWords)
{
    const std::pair<const char *, const char *> cases[] = {
        { "This Mac", "This computer" },
        { "Waiting for host Mac…", "Waiting for host computer…" },
        { "Control another Mac.", "Control another computer." },
        { "Reveal Project in Finder", "Reveal Project in File Manager" },
        { "Images and videos generated through Grok Build stay local and open in their native "
          "Mac apps.",
            "Images and videos generated through Grok Build stay local and open in their "
            "default apps." },
        { "Shell commands run with your macOS account's access unless deny rules block them.",
            "Shell commands run with your account's access unless deny rules block them." },
        { "stored in this Mac’s Keychain.", "stored in this computer’s keyring." },
        { "Run your agents on the host Mac, then approve actions from this Mac.",
            "Run your agents on the host computer, then approve actions from this computer." },
        { "Mac is up to date", "kestrove is up to date" },
        { "Pair and manage Macs and Android devices",
            "Pair and manage computers and Android devices" },
        { "Optional Linux jobs key (stored in Keychain)",
            "Optional Linux jobs key (stored in the keyring)" },
        { "The Mac app will reconnect to Android automatically after relaunch.",
            "kestrove will reconnect to Android automatically after relaunch." },
        // Texts without the other system's words pass unchanged, a product's name ("the
        // ChatGPT Mac app") included.
        { "Connection problem", "Connection problem" },
        { "Install Codex (or the ChatGPT Mac app)", "Install Codex (or the ChatGPT Mac app)" },
        { "", "" },
    };
    for (const auto &[written, said] : cases)
        EXPECT_EQ(DesktopWords::say(QString::fromUtf8(written)), QString::fromUtf8(said))
            << written;
}

TEST(DesktopWords, NoSaidWordIsWrittenAgain)
{
    // Saying a text twice changes nothing more: no replacement brings back a written phrase.
    for (const auto &word : DesktopWords::table()) {
        // If a replacement contained a written phrase, a second pass would change it again and
        // this would fail.
        EXPECT_EQ(DesktopWords::say(word.said), word.said) << word.written.toStdString();
        // An entry that replaced a phrase by itself would pass the check above, so it is ruled out
        // here.
        EXPECT_NE(word.written, word.said);
    }
}
