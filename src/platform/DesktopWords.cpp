/*
 * Rewrites phrases in a text by running it through a fixed table of pairs, from the first row to
 * the last. Each row works on what the earlier rows left behind, so the order of the rows is part
 * of the result.
 */
#include "platform/DesktopWords.h"

namespace kestrove::platform {

const QList<DesktopWords::Word> &DesktopWords::table()
{
    // Built once, on the first call, and shared by reference afterwards. Row order matters: "this
    // Mac’s Keychain" becomes "this computer’s keyring" because its row comes before "this Mac";
    // the other way round, the text would already read "this computer’s Keychain" and the longer
    // row would no longer match.
    static const QList<Word> words = {
        { QStringLiteral("your macOS account's access"), QStringLiteral("your account's access") },
        { QStringLiteral("their native Mac apps"), QStringLiteral("their default apps") },
        { QStringLiteral("this Mac’s Keychain"), QStringLiteral("this computer’s keyring") },
        { QStringLiteral("the Mac system voice"), QStringLiteral("the system voice") },
        { QStringLiteral("Mac is actively working"),
            QStringLiteral("kestrove is actively working") },
        { QStringLiteral("Mac is up to date"), QStringLiteral("kestrove is up to date") },
        { QStringLiteral("Mac update postponed"), QStringLiteral("Update postponed") },
        { QStringLiteral("The Mac app will"), QStringLiteral("kestrove will") },
        { QStringLiteral("Macs and Android devices"),
            QStringLiteral("computers and Android devices") },
        { QStringLiteral("stored in Keychain"), QStringLiteral("stored in the keyring") },
        { QStringLiteral("in Finder"), QStringLiteral("in File Manager") },
        { QStringLiteral("This Mac"), QStringLiteral("This computer") },
        { QStringLiteral("this Mac"), QStringLiteral("this computer") },
        { QStringLiteral("host Mac"), QStringLiteral("host computer") },
        { QStringLiteral("Host Mac"), QStringLiteral("Host computer") },
        { QStringLiteral("another Mac"), QStringLiteral("another computer") },
        { QStringLiteral("paired Mac"), QStringLiteral("paired computer") },
        { QStringLiteral("Remote Mac"), QStringLiteral("Remote computer") },
        { QStringLiteral("My Mac"), QStringLiteral("My computer") },
        { QStringLiteral("both Macs"), QStringLiteral("both computers") },
    };
    return words;
}

QString DesktopWords::say(QString text)
{
    // The match is case-sensitive and takes every occurrence, which is why "This Mac" and "this
    // Mac" have separate rows. `text` is the function's own copy, so the caller's string stays as
    // it was.
    for (const Word &word : table())
        text.replace(word.written, word.said);
    return text;
}

} // namespace kestrove::platform
