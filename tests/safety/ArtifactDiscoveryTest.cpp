/*
 * Checks how files worth showing are gathered from three sources: paths named in the JSON of tool
 * entries, Git changes and Imagine media. The first test lays out a real folder tree, feeds all
 * three sources in at once and compares the merged list as text. The others look at single steps:
 * which JSON members count as paths, the stored names of the sources, and the icon chosen for a
 * file name.
 */
#include "safety/ArtifactDiscovery.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::ArtifactDiscovery;
using kestrove::safety::ProjectArtifact;
using Source = kestrove::safety::ProjectArtifact::Source;

namespace {

model::GitChangedFile changed(const QString &path, const QString &status)
{
    model::GitChangedFile f;
    f.path = path;
    f.status = status;
    return f;
}

model::ChatEntry tool(const QString &json)
{
    model::ChatEntry e;
    e.id = "t";
    e.kind = model::ChatEntryKind::tool;
    e.text = json;
    return e;
}

model::ImagineItem media(const QString &path)
{
    model::ImagineItem item;
    item.id = QUuid::createUuid();
    item.localPath = path;
    return item;
}

} // namespace

TEST(ArtifactDiscovery, OrderAndDeDuplication)
{
    QTemporaryDir dir;
    // The expected lines are built from this path, so links in the temporary folder's own path are
    // resolved first.
    const QString root = QDir(dir.path()).canonicalPath();
    const QString project = root + "/project";
    for (const char *name : { "src/main.c", "notes.md", "Zeta.txt", "alpha.txt", "b.png",
             "gone-later.txt", "added-then-deleted.txt", "a1.txt", "a2.txt" })
        kt::writeFile(project + "/" + name, "x");
    QDir().mkpath(project + "/folder");
    // The link's target is never created, so the link is there but leads to no file.
    QFile::link(project + "/nowhere", project + "/broken-link");
    kt::writeFile(root + "/imagine/picture.png", "png");
    kt::writeFile(root + "/elsewhere/abs.txt", "abs");

    // The status is Git's two-column code, index first and working tree second. Both
    // gone-later.txt and added-then-deleted.txt are on disk here, yet " D" drops the first while
    // "AD" keeps the second.
    const QList<model::GitChangedFile> files {
        changed("Zeta.txt", " M"),
        changed("src/main.c", "M "), // also named by the agent: listed once, as agent
        changed("alpha.txt", "??"),
        changed("gone-later.txt", " D"), // a deletion is never listed
        changed("added-then-deleted.txt", "AD"),
        changed("missing.txt", "M "), // does not exist
        changed("folder", "??"), // a folder
        changed("broken-link", "??"),
    };
    // Key names decide what is taken. "file_path", "FILE_PATH", "path" and the nested "targetPath"
    // count; "paths" and "file-path" do not, so alpha.txt and Zeta.txt stay project changes. Plain
    // text and a bare array of strings yield nothing.
    const QList<model::ChatEntry> entries {
        tool(R"({"file_path":"src/main.c","paths":["alpha.txt"]})"),
        tool(R"({"edits":[{"targetPath":"notes.md"},{"other":"x"}]})"),
        tool(R"({"path":["a2.txt","a1.txt"],"file-path":"Zeta.txt"})"),
        tool(R"({"FILE_PATH":")" + root + R"(/elsewhere/abs.txt"})"),
        tool("Hook completed."),
        tool(R"(["notes.md"])"),
    };
    // Only the kind differs from a tool entry. The file b.png exists, so its absence from the
    // result shows that the kind is checked.
    model::ChatEntry assistant = tool(R"({"path":"b.png"})");
    assistant.kind = model::ChatEntryKind::assistant;
    const QList<model::ImagineItem> images { media(root + "/imagine/picture.png"),
        media(project + "/alpha.txt") };

    // alpha.txt arrives both as a change and as media and is listed once, as the change.
    const auto list
        = ArtifactDiscovery::artifacts(project, files, entries + QList { assistant }, images);
    QStringList shown;
    for (const auto &artifact : list)
        shown << rawValue(artifact.source) + ": " + artifact.displayPath();
    // Agent output comes first, then project changes, then Imagine. Within a source the file name
    // decides, not the path and not its case: main.c sorts under "m" although it lies in src, and
    // alpha.txt precedes Zeta.txt.
    const QStringList expected {
        "Agent output: a1.txt",
        "Agent output: a2.txt",
        "Agent output: " + root + "/elsewhere/abs.txt",
        "Agent output: src/main.c",
        "Agent output: notes.md",
        "Project change: added-then-deleted.txt",
        "Project change: alpha.txt",
        "Project change: Zeta.txt",
        "Imagine: " + root + "/imagine/picture.png",
    };
    EXPECT_EQ(shown, expected) << shown.join("\n").toStdString();

    // Without a folder only Imagine media appear, shown by their folder.
    const auto media = ArtifactDiscovery::artifacts(std::nullopt, files, entries, images);
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].source, Source::imagine);
    EXPECT_EQ(media[0].displayPath(), project);
    EXPECT_EQ(media[1].displayPath(), root + "/imagine");
}

TEST(ArtifactDiscovery, PathsInJson)
{
    const auto parse = [](const char *json) {
        const auto doc = QJsonDocument::fromJson(json);
        return ArtifactDiscovery::paths(
            doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    };
    // QJsonObject keeps its keys sorted, so fileName comes before filePath and "b" before "a".
    EXPECT_EQ(parse(R"({"filePath":"a","fileName":"b","outputPath":"c","target_path":"d","x":1})"),
        (QStringList { "b", "a", "c", "d" })); // members in key order
    // A bare string in an array has no key to make it a path, while an empty path under a proper
    // key is still returned.
    EXPECT_EQ(parse(R"(["a", {"path":""}])"), (QStringList { "" }));
    // A path key covers strings in nested arrays, but an object below it starts afresh, and "y" is
    // not a path key.
    EXPECT_EQ(parse(R"({"path":[["x"],{"y":"z"}]})"), (QStringList { "x" }));
}

TEST(ArtifactDiscovery, SourcesAndIcons)
{
    EXPECT_EQ(model::fromRawValue<Source>("Agent output"), Source::agent);
    EXPECT_EQ(model::fromRawValue<Source>("Project file"), Source::project);
    EXPECT_EQ(model::fromRawValue<Source>("agent"), std::nullopt);
    // Nothing but the URL is set, so the icon has to follow from the file name.
    const auto icon = [](const char *name) {
        ProjectArtifact a;
        a.url = QUrl::fromLocalFile(QString("/x/") + name);
        return a.systemImage();
    };
    EXPECT_EQ(icon("a.PNG"), "photo");
    EXPECT_EQ(icon("a.webm"), "film");
    EXPECT_EQ(icon("a.pdf"), "doc.richtext");
    EXPECT_EQ(icon("a.htm"), "safari");
    EXPECT_EQ(icon("a.tar.gz"), "archivebox");
    EXPECT_EQ(icon("README.md"), "doc.text");
    EXPECT_EQ(icon("Makefile"), "doc");
}
