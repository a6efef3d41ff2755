/*
 * Gives tests a real Git repository in a temporary folder, with helpers to write files, commit and
 * compare the result. All Git calls go through git(), which runs the installed program inside the
 * repository and reports an unexpected failure to the running test. The constructor creates the
 * repository, so an object is ready for use at once, and its folder goes away with it. state()
 * gathers what is needed to tell whether two moments of the working tree are alike.
 */
#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

namespace kestrove::testing {

// A throw-away Git repository for the safety tests. Git runs here with a fixed identity
// and clock so commits (and their hashes) are the same on every run.
class GitTestRepo
{
public:
    GitTestRepo()
        : m_dir(QDir::tempPath() + QStringLiteral("/safety-repo-XXXXXX"))
    {
        m_path = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/project");
        // The folder must exist before the first git() call, which enters it with -C.
        QDir().mkpath(m_path);
        // Naming the branch keeps tests that expect "main" independent of the user's
        // init.defaultBranch.
        git({ "init", "-q", "-b", "main" });
        git({ "config", "user.name", "Test" });
        git({ "config", "user.email", "test@example.invalid" });
        // A user who signs all commits would otherwise need a key here.
        git({ "config", "commit.gpgsign", "false" });
    }

    const QString &path() const { return m_path; }
    QString file(const QString &relative) const { return m_path + QLatin1Char('/') + relative; }

    QByteArray git(
        const QStringList &arguments, int *exitCode = nullptr, bool allowFailure = false) const
    {
        platform::ChildProcess::Options options;
        options.program = QStringLiteral("/usr/bin/git");
        options.arguments = QStringList { QStringLiteral("-C"), m_path } + arguments;
        options.environment.insert(
            QStringLiteral("GIT_AUTHOR_DATE"), QStringLiteral("2024-01-01T00:00:00Z"));
        options.environment.insert(
            QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2024-01-01T00:00:00Z"));
        const auto result = platform::ChildProcess::run(options, 60000);
        if (exitCode)
            *exitCode = result.exitCode;
        // Asking for the exit code, or allowing failure, leaves the judgement to the caller.
        // Otherwise the failure is recorded but not fatal: the test goes on and gets whatever
        // output there was.
        if (!allowFailure && !exitCode && !result.succeeded())
            ADD_FAILURE() << "git " << arguments.join(' ').toStdString()
                          << " failed: " << result.standardError.toStdString();
        return result.standardOutput;
    }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString target = file(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        writeFile(target, bytes);
    }

    QByteArray read(const QString &relative) const { return readFile(file(relative)); }

    void commitAll(const QString &message) const
    {
        git({ "add", "-A" });
        // Git exits with an error when there is nothing to commit, so calling this on an unchanged
        // tree fails the test.
        git({ "commit", "-q", "-m", message });
    }

    // Every untracked, not ignored file with its bytes.
    QMap<QString, QByteArray> untracked() const
    {
        // With -z Git ends each name with a NUL and does not quote unusual characters. Splitting
        // therefore leaves an empty last piece, and the check below skips it.
        QMap<QString, QByteArray> files;
        const QList<QByteArray> names
            = git({ "ls-files", "--others", "--exclude-standard", "-z" }).split('\0');
        for (const QByteArray &name : names) {
            if (!name.isEmpty())
                files.insert(QString::fromUtf8(name), read(QString::fromUtf8(name)));
        }
        return files;
    }

    // The whole observable state a checkpoint must bring back.
    struct State
    {
        QByteArray working;
        QByteArray staged;
        QMap<QString, QByteArray> untracked;
        bool operator==(const State &) const = default;
    };
    State state() const
    {
        // The values follow the field order of State. Fixed prefixes and no colour keep user
        // settings out of the text, and --binary puts the content of binary files into it, so two
        // different binary edits compare unequal.
        return { git({ "diff", "--binary", "--no-color", "--src-prefix=a/", "--dst-prefix=b/" }),
            git({ "diff", "--cached", "--binary", "--no-color", "--src-prefix=a/",
                "--dst-prefix=b/" }),
            untracked() };
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace kestrove::testing
