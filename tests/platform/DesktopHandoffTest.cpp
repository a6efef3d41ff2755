#include "platform/DesktopHandoff.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kestrove::platform {
namespace {

void write(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    file.setPermissions(mode);
}

TEST(DesktopHandoffTest, OnlyDocumentsAreOpenedWhatCouldRunIsRevealed)
{
    QTemporaryDir dir;
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const struct
    {
        const char *name;
        QByteArray bytes;
        QFileDevice::Permissions mode;
        bool runnable;
    } cases[] = {
        { "notes.md", "# Notes\n", plain, false },
        { "build.sh", "echo hi\n", plain | QFileDevice::ExeOwner, true },
        { "tool", "#!/usr/bin/env python3\n", plain, true },
        { "app.Desktop", "[Desktop Entry]\n", plain, true },
        { "empty.txt", "", plain, false },
    };
    RecordingDesktopHandoff handoff;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        write(path, c.bytes, c.mode);
        EXPECT_EQ(DesktopHandoff::couldExecute(path), c.runnable) << c.name;
        handoff.clear();
        handoff.openOrReveal(path);
        EXPECT_EQ(handoff.calls(),
            QStringList {
                (c.runnable ? QStringLiteral("reveal:") : QStringLiteral("open:")) + path })
            << c.name;
    }
    handoff.clear();
    handoff.openOrReveal(dir.path());
    EXPECT_EQ(handoff.calls(), QStringList { QStringLiteral("open:") + dir.path() });
    EXPECT_FALSE(DesktopHandoff::couldExecute(dir.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace kestrove::platform
