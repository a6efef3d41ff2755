/*
 * Hands a shell command over to the user by placing text on a process-wide clipboard and starting
 * a terminal program detached from this process. The clipboard object and the program name sit in
 * function-local statics behind one mutex, so both can be swapped at run time. Launch problems
 * come back as text, and an empty optional means success.
 */
#include "platform/TerminalHandoff.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>

namespace kestrove::platform {

namespace {

QMutex &stateMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<Clipboard> &sharedClipboard()
{
    static std::shared_ptr<Clipboard> clipboard = std::make_shared<SystemClipboard>();
    return clipboard;
}

QString &terminalProgram()
{
    static QString program = TerminalHandoff::defaultProgram;
    return program;
}

} // namespace

Clipboard &Clipboard::shared()
{
    QMutexLocker lock(&stateMutex());
    return *sharedClipboard();
}

void Clipboard::setShared(std::shared_ptr<Clipboard> clipboard)
{
    QMutexLocker lock(&stateMutex());
    // A null pointer installs a fresh SystemClipboard, so shared() always has an object to return.
    sharedClipboard() = clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>();
}

void SystemClipboard::setText(const QString &text)
{
    // QGuiApplication::clipboard() needs a GUI application, so under a plain QCoreApplication the
    // text is dropped silently.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void MemoryClipboard::setText(const QString &text)
{
    m_text = text;
    ++m_writes;
}

std::optional<QString> MemoryClipboard::text() const
{
    return m_text;
}

int MemoryClipboard::writeCount() const
{
    return m_writes;
}

QString TerminalHandoff::program()
{
    QMutexLocker lock(&stateMutex());
    return terminalProgram();
}

void TerminalHandoff::setProgram(const QString &program)
{
    QMutexLocker lock(&stateMutex());
    terminalProgram() = program.isEmpty() ? defaultProgram : program;
}

std::optional<QString> TerminalHandoff::openTerminal(const QString &folder)
{
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        return QStringLiteral("The folder %1 does not exist.")
            .arg(QDir::toNativeSeparators(folder));
    QProcess process;
    process.setProgram(program());
    process.setArguments({});
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // The terminal outlives this call, so its three streams go to the null device instead of
    // sharing this process's own.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        // Said in the user's words: the system's own text ("execv: …") names no program.
        if (process.error() == QProcess::FailedToStart)
            return QStringLiteral("the terminal program %1 could not be started").arg(program());
        return process.errorString();
    }
    return std::nullopt;
}

std::optional<QString> TerminalHandoff::copyCommandAndOpenTerminal(const QString &command)
{
    Clipboard::shared().setText(command);
    return openTerminal(QDir::homePath());
}

QString TerminalHandoff::shellQuoted(const QString &text)
{
    QString quoted = text;
    // Single quotes cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace kestrove::platform
