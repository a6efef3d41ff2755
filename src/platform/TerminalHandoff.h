#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kestrove::platform {

// The system clipboard, behind an interface so tests can see what was put there.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with `text` as plain text.
    virtual void setText(const QString &text) = 0;

    // The process-wide clipboard (the desktop's unless a test installed another).
    static Clipboard &shared();
    static void setShared(std::shared_ptr<Clipboard> clipboard);
};

// The desktop clipboard of the running QGuiApplication; does nothing without one.
class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override;
};

// For tests: keeps the last text and counts the writes.
class MemoryClipboard final : public Clipboard
{
public:
    void setText(const QString &text) override;
    std::optional<QString> text() const;
    int writeCount() const;

private:
    std::optional<QString> m_text;
    int m_writes = 0;
};

// Opens the user's terminal emulator. The program is started directly and detached (never
// through a shell), with no arguments and the folder as its working directory, so nothing
// in a path can change what runs.
class TerminalHandoff
{
public:
    // The terminal program: a name looked up on PATH or an absolute path.
    static inline const QString defaultProgram = QStringLiteral("x-terminal-emulator");
    static QString program();
    // Replaces the program (tests); an empty text restores the default.
    static void setProgram(const QString &program);

    // Starts the terminal in `folder` (empty: this process's current folder). None on
    // success, otherwise the reason it could not start.
    static std::optional<QString> openTerminal(const QString &folder = {});

    // Puts the command on the clipboard for the user to paste, then opens the terminal in
    // the home folder. The command is never run here. None when the terminal opened,
    // otherwise why not (the command stays on the clipboard).
    static std::optional<QString> copyCommandAndOpenTerminal(const QString &command);

    // One shell word: the text in single quotes, each embedded quote written as '\''.
    static QString shellQuoted(const QString &text);
};

} // namespace kestrove::platform
