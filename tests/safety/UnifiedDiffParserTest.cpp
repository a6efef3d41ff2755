/*
 * Runs the diff parser over a table of texts and compares each result with the hunks written out
 * by hand. Each table row pairs an input with the list expected from it, and one loop parses the
 * text and compares path, header, body and both counts hunk by hunk. A new rule of the parser
 * needs only a new row.
 */
#include "safety/UnifiedDiffParser.h"

#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::safety::UnifiedDiffParser;

namespace {

// Additions come before deletions; both are qint64, so swapped arguments would still compile.
model::DiffHunk hunk(const QString &file, const QString &header, const QString &body,
    qint64 additions, qint64 deletions)
{
    model::DiffHunk h;
    h.filePath = file;
    h.header = header;
    h.body = body;
    h.additions = additions;
    h.deletions = deletions;
    return h;
}

struct Case
{
    const char *name;
    QString text;
    // In the order the parser must return them; an empty list means no hunk at all.
    QList<model::DiffHunk> expected;
};

} // namespace

TEST(UnifiedDiffParser, Cases)
{
    // In the CRLF row, \r and \n each end a line, so "\r\n-a\r\n+b" after the header yields an
    // empty line, "-a", another empty line and "+b", which join to "\n-a\n\n+b".
    const QList<Case> cases {
        { "empty text", "", {} },
        { "two files of one hunk each",
            "STAGED CHANGES\n\n"
            "diff --git a/one.txt b/one.txt\nindex 1..2 100644\n--- a/one.txt\n+++ b/one.txt\n"
            "@@ -1,2 +1,2 @@\n a\n-b\n+B\n"
            "diff --git a/dir/two.txt b/dir/two.txt\n--- a/dir/two.txt\n+++ b/dir/two.txt\n"
            "@@ -1 +1,2 @@\n c\n+d",
            { hunk("one.txt", "@@ -1,2 +1,2 @@", " a\n-b\n+B", 1, 1),
                hunk("dir/two.txt", "@@ -1 +1,2 @@", " c\n+d", 1, 0) } },
        { "lines before the next hunk belong to the first; a final newline leaves an empty line",
            "diff --git a/x b/x\n@@ -1 +1 @@\n-old\n\nnoise\n@@ -5 +5 @@\n+new\n",
            { hunk("x", "@@ -1 +1 @@", "-old\n\nnoise", 0, 1),
                hunk("x", "@@ -5 +5 @@", "+new\n", 1, 0) } },
        { "content starting with -- or ++ is not counted",
            "diff --git a/x b/x\n@@ -1,2 +1,2 @@\n---removed dashes\n+++added "
            "pluses\n-real\n+real\n",
            { hunk("x", "@@ -1,2 +1,2 @@", "---removed dashes\n+++added pluses\n-real\n+real\n", 1,
                1) } },
        { "a header without b/ keeps the previous path",
            "diff --git \"odd name\" \"odd name\"\n@@ -1 +1 @@\n+a",
            { hunk("Changes", "@@ -1 +1 @@", "+a", 1, 0) } },
        { "a header without b/ after a file keeps that file's path",
            "diff --git a/f b/f\n@@ -1 +1 @@\n+a\ndiff --git \"q\" \"q\"\n@@ -2 +2 @@\n-b",
            { hunk("f", "@@ -1 +1 @@", "+a", 1, 0), hunk("f", "@@ -2 +2 @@", "-b", 0, 1) } },
        { "no hunk line gives the whole text",
            "diff --git a/img.png b/img.png\nBinary files a/img.png and b/img.png differ\n",
            { hunk("img.png", "Full diff",
                "diff --git a/img.png b/img.png\nBinary files a/img.png and b/img.png differ\n", 0,
                0) } },
        { "text without any file line", "just words",
            { hunk("Changes", "Full diff", "just words", 0, 0) } },
        { "CRLF gives an empty line between", "diff --git a/w b/w\r\n@@ -1 +1 @@\r\n-a\r\n+b",
            { hunk("w", "@@ -1 +1 @@", "\n-a\n\n+b", 1, 1) } },
    };
    for (const Case &c : cases) {
        // All rows share the checks below, so a failure needs the row's name to tell which one
        // broke.
        SCOPED_TRACE(c.name);
        const auto hunks = UnifiedDiffParser::parse(c.text);
        // Must be fatal: the loop indexes the expected list by the parsed size. A mismatch ends
        // the whole test, leaving later rows unchecked.
        ASSERT_EQ(hunks.size(), c.expected.size());
        for (qsizetype i = 0; i < hunks.size(); ++i) {
            EXPECT_EQ(hunks[i].filePath, c.expected[i].filePath);
            EXPECT_EQ(hunks[i].header, c.expected[i].header);
            // As std::string, GoogleTest prints differing multi-line bodies as readable text.
            EXPECT_EQ(hunks[i].body.toStdString(), c.expected[i].body.toStdString());
            EXPECT_EQ(hunks[i].additions, c.expected[i].additions);
            EXPECT_EQ(hunks[i].deletions, c.expected[i].deletions);
        }
    }
}
