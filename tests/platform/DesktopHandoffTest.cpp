#include "platform/DesktopHandoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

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

// The desktop's opener stood in for by a script on PATH that records what it was handed
// and exits with the status in FAKE_OPENER_STATUS, as xdg-open does: 0 when something took
// the item, 3 when nothing could.
class SystemDesktopHandoffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bin.isValid());
        m_record = m_bin.filePath(QStringLiteral("opened"));
        write(m_bin.filePath(QStringLiteral("xdg-open")),
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_record.toUtf8()
                + "'\nexit \"$FAKE_OPENER_STATUS\"\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
        DesktopHandoff::setRefusalListener(
            [this](const QString &message) { m_refusals.append(message); });
    }
    void TearDown() override
    {
        DesktopHandoff::setRefusalListener({});
        qputenv("PATH", m_path);
        qunsetenv("FAKE_OPENER_STATUS");
    }

    // Runs the loop until every opener started has ended and been looked at.
    void waitForOpeners()
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (QCoreApplication::instance()->findChildren<QProcess *>().isEmpty())
                loop.quit();
        });
        poll.start(10);
        // Only a guard against a hang: the openers end at once.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList opened() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_bin;
    QString m_record;
    QByteArray m_path;
    QStringList m_refusals;
    SystemDesktopHandoff m_handoff;
};

// What the opener finds nothing for is said once, in the words of the hand-off that was
// turned down; what it opens is not.
TEST_F(SystemDesktopHandoffTest, AnOpenerThatFindsNothingIsReportedWithTheHandoffsMessage)
{
    QTemporaryDir files;
    const QString notes = files.filePath(QStringLiteral("notes.md"));
    write(notes, "# Notes\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    qputenv("FAKE_OPENER_STATUS", "0");
    EXPECT_TRUE(m_handoff.open(notes));
    waitForOpeners();
    EXPECT_TRUE(m_refusals.isEmpty());
    // 4: the viewer the opener started ended badly later; it was found and ran.
    qputenv("FAKE_OPENER_STATUS", "4");
    EXPECT_TRUE(m_handoff.open(notes));
    waitForOpeners();
    EXPECT_TRUE(m_refusals.isEmpty());

    qputenv("FAKE_OPENER_STATUS", "3");
    EXPECT_TRUE(m_handoff.open(notes));
    waitForOpeners();
    const QString body = QStringLiteral("# Plan\n\nA & B = 100%?");
    EXPECT_TRUE(m_handoff.share(QStringLiteral("Plan"), body));
    waitForOpeners();
    const QStringList handed = opened();
    ASSERT_EQ(handed.size(), 4);
    EXPECT_EQ(handed.at(0), notes);
    EXPECT_EQ(handed.at(1), notes);
    EXPECT_EQ(handed.at(2), notes);
    // The mail program gets a new message with the subject and the whole text.
    const QUrl mail(handed.at(3));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
        QStringLiteral("Plan"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    EXPECT_EQ(m_refusals,
        QStringList(
            { DesktopHandoff::openRefusedMessage(notes), DesktopHandoff::shareRefusedMessage() }));
}

// Without a file manager on the bus the folder is opened instead, and a desktop that opens
// nothing says that the file could not be shown.
TEST_F(SystemDesktopHandoffTest, RevealingWithoutAFileManagerOpensTheFolderOrSaysSo)
{
    QTemporaryDir files;
    const QString notes = files.filePath(QStringLiteral("notes.md"));
    write(notes, "# Notes\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("FAKE_OPENER_STATUS", "3");
    m_handoff.reveal(notes);
    // The file manager is asked over the session bus first, when there is one.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_refusals.isEmpty())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(opened(), QStringList { files.path() });
    EXPECT_EQ(m_refusals, QStringList { DesktopHandoff::revealRefusedMessage(notes) });
    EXPECT_EQ(DesktopHandoff::revealRefusedMessage(notes),
        QStringLiteral("No file manager on this desktop can show \u201Cnotes.md\u201D."));
}

} // namespace
} // namespace kestrove::platform
