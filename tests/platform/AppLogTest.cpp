// The program's own log file: what is reported above debug level, in a private folder,
// started again past its size.
#include "platform/AppLog.h"
#include "platform/AppPaths.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kestrove::platform {
namespace {

TEST(AppLog, KeepsWhatIsReportedInAPrivateFolderAndStartsAgainPastItsSize)
{
    QDir(AppPaths::logsDir()).removeRecursively();
    AppLog::install();
    qWarning("a warning %d", 1);
    qInfo("some news");
    qDebug("a detail");
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(AppLog::filePath(), AppPaths::logsDir() + QStringLiteral("/kestrove.log"));
    EXPECT_TRUE(AppLog::filePath().startsWith(qEnvironmentVariable("XDG_STATE_HOME")));
    const QByteArray written = kestrove::testing::readFile(AppLog::filePath());
    const QList<QByteArray> lines = written.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << written.toStdString();
    EXPECT_TRUE(lines[0].endsWith(" warning a warning 1")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" info some news")) << lines[1].toStdString();
    EXPECT_EQ(QFileInfo(AppPaths::logsDir()).permissions() & 0x0777,
        QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(
        QFileInfo(AppLog::filePath()).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);

    // Past the size the file moves aside, once: the log never holds more than two files.
    const QString line(1000, u'x');
    for (int i = 0; i < 2 * AppLog::kMaximumBytes / 1000 + 10; ++i)
        AppLog::append(QtWarningMsg, line);
    EXPECT_LE(QFileInfo(AppLog::filePath()).size(), AppLog::kMaximumBytes);
    EXPECT_LE(QFileInfo(AppLog::filePath() + QStringLiteral(".1")).size(), AppLog::kMaximumBytes);
    EXPECT_GT(
        QFileInfo(AppLog::filePath() + QStringLiteral(".1")).size(), AppLog::kMaximumBytes / 2);
    EXPECT_EQ(QDir(AppPaths::logsDir()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(kestrove::testing::readFile(AppLog::filePath()).contains("a warning"));
}

} // namespace
} // namespace kestrove::platform
