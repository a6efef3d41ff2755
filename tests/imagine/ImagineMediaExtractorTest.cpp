/*
 * Checks how media file paths are picked out of JSON updates. mediaPaths takes a whole update,
 * looks through its string values and gives a sorted list without duplicates, while extract takes
 * one text and gives its matches in text order. A table pins the edge cases, a long text full of
 * slashes guards the running time, and random texts compare extract with the pattern run directly.
 */
#include "imagine/ImagineMediaExtractor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kestrove::imagine {
namespace {

// The fixed strings in this wrapper hold no slash, so they add no candidates and the result of a
// case comes from its text alone.
QJsonObject textUpdate(const QString &text)
{
    return QJsonObject { { QStringLiteral("sessionUpdate"), QStringLiteral("tool_call_update") },
        { QStringLiteral("content"),
            QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                { QStringLiteral("text"), text } } } } };
}

struct Case
{
    const char *name;
    QJsonObject update;
    // Listed in sorted order, not text order: in /tmp/a.gifts/b.png the match /tmp/a.gif is found
    // first, yet /b.png is expected first.
    QStringList expected;
};

TEST(ImagineMediaExtractor, ThePatternIsTheDocumentedOne)
{
    // The pattern spells the extensions in lower case and carries no case flag, so whoever runs it
    // must add the case-insensitive option.
    EXPECT_EQ(ImagineMediaExtractor::pattern(),
        QStringLiteral("/(?:[^\\n\\r\\\"']+?)\\.(?:jpe?g|png|webp|gif|mp4|mov|m4v|webm)"));
    EXPECT_EQ(ImagineMediaExtractor::pattern().size(), 58);
}

TEST(ImagineMediaExtractor, FindsTheCandidatesOfEachEdgeCase)
{
    // Gives {"path":"/a/x.webm"}, where the path matches both in the raw text and in the string
    // value after parsing.
    const QString embedded = QString::fromUtf8(QJsonDocument(
        QJsonObject { { QStringLiteral("path"),
            QStringLiteral("/a/x.webm") } }).toJson(QJsonDocument::Compact));
    // The lazy run needs at least one character and stops at the first dot followed by an
    // extension, so /.png gives nothing and /tmp/a.png.bak gives /tmp/a.png. A match starts at the
    // leftmost slash that can lead to one, which is why "/docs then /out/x.png" comes back whole.
    // Quotes and line breaks end a candidate; spaces do not.
    const QList<Case> cases = {
        { "a path before a full stop", textUpdate(QStringLiteral("Saved to /tmp/Out.PNG.")),
            { QStringLiteral("/tmp/Out.PNG") } },
        { "a longer extension", textUpdate(QStringLiteral("/tmp/a.png.bak")),
            { QStringLiteral("/tmp/a.png") } },
        { "a longer video extension", textUpdate(QStringLiteral("/tmp/a.mp4v")),
            { QStringLiteral("/tmp/a.mp4") } },
        { "a match ends at the first extension", textUpdate(QStringLiteral("/tmp/a.gifts/b.png")),
            { QStringLiteral("/b.png"), QStringLiteral("/tmp/a.gif") } },
        { "dots inside the name", textUpdate(QStringLiteral("/a/b.c.png")),
            { QStringLiteral("/a/b.c.png") } },
        { "two paths in one text", textUpdate(QStringLiteral("made /a/x.jpg and then /b/y.mp4")),
            { QStringLiteral("/a/x.jpg"), QStringLiteral("/b/y.mp4") } },
        { "an earlier slash on the line", textUpdate(QStringLiteral("see /docs then /out/x.png")),
            { QStringLiteral("/docs then /out/x.png") } },
        { "a space in the path", textUpdate(QStringLiteral("/My Pictures/x.jpg")),
            { QStringLiteral("/My Pictures/x.jpg") } },
        { "apostrophes", textUpdate(QStringLiteral("wrote '/tmp/q.jpeg' now")),
            { QStringLiteral("/tmp/q.jpeg") } },
        { "double quotes", textUpdate(QStringLiteral("wrote \"/tmp/q.webp\" now")),
            { QStringLiteral("/tmp/q.webp") } },
        { "nothing between slash and dot", textUpdate(QStringLiteral("/.png")), {} },
        { "a relative name", textUpdate(QStringLiteral("out.png")), {} },
        { "a line break ends a candidate", textUpdate(QStringLiteral("/tmp/a\nb.png")), {} },
        { "JSON text in a string, found twice, listed once", textUpdate(embedded),
            { QStringLiteral("/a/x.webm") } },
        { "the same path in two strings",
            QJsonObject { { QStringLiteral("a"), QStringLiteral("/a/2.png") },
                { QStringLiteral("b"),
                    QJsonArray { QStringLiteral("/b/1.png"), QStringLiteral("x /a/2.png") } } },
            { QStringLiteral("/a/2.png"), QStringLiteral("/b/1.png") } },
        { "case of the extension", textUpdate(QStringLiteral("/x/CLIP.MoV and /x/y.M4V")),
            { QStringLiteral("/x/CLIP.MoV"), QStringLiteral("/x/y.M4V") } },
        { "keys are not examined",
            QJsonObject { { QStringLiteral("/k/key.png"), 1 }, { QStringLiteral("n"), 2.5 },
                { QStringLiteral("b"), true } },
            {} },
        { "JSON inside JSON inside a string",
            textUpdate(QStringLiteral("[\"{\\\"p\\\": \\\"/deep/z.gif\\\"}\"]")),
            { QStringLiteral("/deep/z.gif") } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ImagineMediaExtractor::mediaPaths(c.update), c.expected) << c.name;
    }
}

TEST(ImagineMediaExtractor, SlashRichTextsWithoutMediaYieldNothing)
{
    QString base64;
    // Makes 180,000 characters with 40,000 slashes and no dot. Trying the pattern at each slash
    // would scan to the end each time, billions of steps in total.
    for (int i = 0; i < 20000; ++i)
        base64 += QStringLiteral("ab/cd+ef/");
    EXPECT_TRUE(ImagineMediaExtractor::mediaPaths(textUpdate(base64)).isEmpty());
    // The first slash is at index 2, so once an extension ends the text, one match runs from there
    // across the later slashes.
    EXPECT_EQ(ImagineMediaExtractor::mediaPaths(textUpdate(base64 + QStringLiteral(".png"))),
        QStringList { base64.mid(2) + QStringLiteral(".png") });
}

// The extraction only narrows where the pattern runs; on any text it must give exactly the
// pattern's own matches.
TEST(ImagineMediaExtractor, ExtractionEqualsThePlainPatternOnRandomTexts)
{
    const QRegularExpression plain(
        ImagineMediaExtractor::pattern(), QRegularExpression::CaseInsensitiveOption);
    // Slash and dot appear twice to make matches more frequent. The letters can spell png, jpg,
    // jpeg, webp, webm, mp4 and m4v in mixed case, and the line break and quotes cut candidates
    // short.
    const QString alphabet = QStringLiteral("/./.aPnGjeEmM4vwbf \n\"'x");
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(33);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(random.bounded(alphabet.size())));
        QStringList expected;
        auto matches = plain.globalMatch(text);
        while (matches.hasNext())
            expected << matches.next().captured(0).trimmed();
        ASSERT_EQ(ImagineMediaExtractor::extract(text), expected) << text.toStdString();
    }
}

} // namespace
} // namespace kestrove::imagine
