#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace kestrove::platform {

// Hands a file to the desktop: open it with the user's default application, or show it
// in the file manager. Behind an interface so views and tests never start real programs.
class DesktopHandoff
{
public:
    virtual ~DesktopHandoff() = default;

    // Opens the file or folder with the default application. False when none took it.
    virtual bool open(const QString &path) = 0;
    // Shows the file or folder selected in its folder, in the file manager.
    virtual void reveal(const QString &path) = 0;
    // Hands a text to the desktop's share target, as one item with `subject`. False when
    // nothing on the desktop took it.
    virtual bool share(const QString &subject, const QString &text) = 0;
    // What the user is told when `share` found no taker.
    static QString shareRefusedMessage();

    // Opens a document, but only reveals what opening could run: a file with an execute
    // bit, a desktop entry, or a script starting with "#!". A folder is opened. False when
    // nothing took a document to open.
    bool openOrReveal(const QString &path);
    // What the user is told when nothing opened `path`.
    static QString openRefusedMessage(const QString &path);
    // What the user is told when no file manager showed `path`.
    static QString revealRefusedMessage(const QString &path);

    // The desktop may turn a hand-off down after taking it: its opener starts, then finds
    // no application. Such refusals reach `listener` on the main thread, with the message
    // for the user; the window shows them.
    static void setRefusalListener(std::function<void(const QString &message)> listener);

    // True when handing `path` to the default application could execute it.
    static bool couldExecute(const QString &path);

    // The process-wide instance (the desktop's unless a test installed another).
    static DesktopHandoff &shared();
    static void setShared(std::shared_ptr<DesktopHandoff> handoff);
};

// The running desktop: its opener (xdg-open, whose exit status says whether anything took
// the item; QDesktopServices where there is none) for opening; the file manager's D-Bus
// interface (org.freedesktop.FileManager1.ShowItems) for revealing, else the parent folder
// opened; the mail program for sharing, as a new message (the desktop has no share
// service).
class SystemDesktopHandoff final : public DesktopHandoff
{
public:
    bool open(const QString &path) override;
    void reveal(const QString &path) override;
    bool share(const QString &subject, const QString &text) override;

    // The new message `share` hands to the mail program.
    static QUrl mailURL(const QString &subject, const QString &text);
};

// For tests: records each hand-off as "open:<path>" or "reveal:<path>".
class RecordingDesktopHandoff final : public DesktopHandoff
{
public:
    // Refused while `opening` is false.
    bool open(const QString &path) override
    {
        m_calls.append(QStringLiteral("open:") + path);
        return opening;
    }
    void reveal(const QString &path) override { m_calls.append(QStringLiteral("reveal:") + path); }
    // Recorded as "share:<subject>", the text kept in `sharedText`; refused while
    // `sharing` is false.
    bool share(const QString &subject, const QString &text) override
    {
        m_calls.append(QStringLiteral("share:") + subject);
        sharedText = text;
        return sharing;
    }
    QString sharedText;
    bool sharing = true;
    bool opening = true;
    QStringList calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QStringList m_calls;
};

} // namespace kestrove::platform
