/*
 * Checks how FilePreview sorts files into kinds, how much text it reads, and when it asks for
 * shared OpenGL contexts. The file tests write small samples into a temporary folder and compare
 * the kind and text that read() returns. The context test changes state that belongs to the whole
 * process and puts it back at its end.
 */
#include "platform/FilePreview.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrove::platform {
namespace {

// The web preview's shared graphics context is asked for only where Qt Quick draws with a
// graphics context: made with the application, it loads the OpenGL driver before the first
// frame, which a window drawn by the software renderer never uses.
TEST(FilePreviewTest, AsksForSharedGraphicsContextsOnlyWhereQtQuickDrawsWithThem)
{
    // A variable that is not set gives a null array, one set to nothing an empty but non-null one;
    // the restore at the end relies on that difference.
    const QByteArray backend = qgetenv("QT_QUICK_BACKEND");
    const bool shared = QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
    // Cleared first, so that what is read afterwards can only come from prepareApplication().
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    qputenv("QT_QUICK_BACKEND", "software");
    FilePreview::prepareApplication();
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    qunsetenv("QT_QUICK_BACKEND");
    FilePreview::prepareApplication();
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, shared);
    if (!backend.isNull())
        qputenv("QT_QUICK_BACKEND", backend);
}

TEST(FilePreviewTest, TellsEachKindOfFileAndReadsOnlyText)
{
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    testing::writeFile(path("README.md"), "# Hello\n");
    testing::writeFile(path("index.html"), "<script>alert(1)</script>\n");
    // The length is passed because the bytes contain a NUL, where a plain C string would end after
    // "ab".
    testing::writeFile(path("blob.bin"), QByteArray("ab\0cd", 5));
    // A lone 0xE9 before a newline is Latin-1 for "é" but not valid UTF-8, so the file must not
    // count as text.
    testing::writeFile(path("latin1.txt"), QByteArray("caf\xe9\n"));
    testing::writeFile(path("guide.pdf"), "%PDF-1.4\n%\xe2\xe3\n");
    // The name says PDF but the content lacks the "%PDF" opening, and the expected kind is none.
    testing::writeFile(path("renamed.pdf"), "not a document\n");
    // The literal is split because "\x18f" would be read as one longer hex escape. The upper-case
    // suffix must still be recognised.
    testing::writeFile(path("clip.MP4"),
        QByteArray("\0\0\0\x18"
                   "ftypmp42",
            12));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path("shot.png")));

    using K = FilePreview::Kind;
    const struct
    {
        const char *name;
        K kind;
        const char *text;
    } cases[] = {
        { "README.md", K::markdown, "# Hello\n" },
        { "guide.pdf", K::pdf, "" },
        { "renamed.pdf", K::none, "" },
        { "clip.MP4", K::video, "" },
        { "index.html", K::html, "<script>alert(1)</script>\n" },
        { "shot.png", K::image, "" },
        { "blob.bin", K::none, "" },
        { "latin1.txt", K::none, "" },
        { "missing.txt", K::none, "" },
    };
    for (const auto &c : cases) {
        // The cap of 1024 bytes exceeds each of the text samples, so nothing is cut here.
        const FilePreview preview = FilePreview::read(path(c.name), 1024);
        EXPECT_EQ(preview.kind, c.kind) << c.name;
        EXPECT_EQ(preview.text, QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(FilePreview::read(dir.path(), 1024).kind, K::none);
}

TEST(FilePreviewTest, ReadsNoMoreThanTheCapEvenInsideACharacter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.txt"));
    // "é" is two bytes: a cap of 5 cuts the third one in half.
    testing::writeFile(file, QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
    const FilePreview preview = FilePreview::read(file, 5);
    EXPECT_EQ(preview.kind, FilePreview::Kind::text);
    // Five bytes hold two whole characters and half of a third. The file must still count as text,
    // unlike the invalid latin1.txt, while what becomes of the half character is left open.
    EXPECT_TRUE(preview.text.startsWith(QStringLiteral("\u00e9\u00e9")));
}

} // namespace
} // namespace kestrove::platform
