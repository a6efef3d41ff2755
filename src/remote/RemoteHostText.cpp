#include "remote/RemoteHostText.h"
#include "platform/DesktopWords.h"

#include <algorithm>
#include <cstring>

namespace kestrove::remote {

namespace {
bool isDirectionControl(char16_t c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e
        || c == 0x200f || c == 0x061c;
}

bool isRightToLeft(QChar::Direction direction)
{
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// Whether every character is printable ASCII (U+0020 to U+007E), read four at a time: a
// host sends tens of thousands of names, nearly all of them plain.
bool printableAscii(const QString &text)
{
    const char16_t *at = QStringView(text).utf16();
    const char16_t *const end = at + text.size();
    constexpr quint64 ones = 0x0001000100010001ULL;
    constexpr quint64 tops = 0x8000800080008000ULL;
    for (; end - at >= 4; at += 4) {
        quint64 four;
        std::memcpy(&four, at, sizeof four);
        // A lane's top bit is set (in some lane) exactly when some character is below
        // U+0020, or above U+007E.
        const quint64 below = (four - 0x20 * ones) & ~four;
        const quint64 above = (four + (0x7fff - 0x7e) * ones) | four;
        if ((below | above) & tops)
            return false;
    }
    return std::all_of(at, end, [](char16_t c) { return c >= 0x20 && c < 0x7f; });
}

// The same characters in the same place: `shown` is `text` given back as it was.
bool sameText(const QString &shown, const QString &text)
{
    return shown.constData() == text.constData() && shown.size() == text.size();
}
} // namespace

QString RemoteHostText::inert(const QString &text, qsizetype limit)
{
    // Most names are short and plain: they are shown as they are, sharing their bytes.
    if (text.size() <= limit && printableAscii(text))
        return text;
    QString out;
    const bool cut = text.size() > limit;
    qsizetype end = cut ? limit - 1 : text.size();
    if (cut && end > 0 && text.at(end - 1).isHighSurrogate())
        --end; // never half a character
    out.reserve(end + 3);
    bool rightToLeft = false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (isDirectionControl(u))
            continue;
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) {
            out.append(QLatin1Char(' '));
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            rightToLeft = rightToLeft || isRightToLeft(QChar::direction(code));
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        rightToLeft = rightToLeft || isRightToLeft(c.direction());
        out.append(c);
    }
    if (cut)
        out.append(QChar(0x2026));
    if (rightToLeft)
        out = QChar(0x2068) + out + QChar(0x2069);
    return out;
}

QString RemoteHostText::overLimits(const RemoteSnapshot &snapshot)
{
    const auto refused = [](const QString &what) {
        return platform::DesktopWords::say(
            QStringLiteral("The host Mac sent more than this app shows: %1."))
            .arg(what);
    };
    if (snapshot.workspaces.size() > kMaximumProjects)
        return refused(QStringLiteral("%1 projects (at most %2)")
                           .arg(snapshot.workspaces.size())
                           .arg(kMaximumProjects));
    if (snapshot.hostName.size() > kMaximumNameLength)
        return refused(QStringLiteral("a host name over 64 KB"));
    qsizetype tasks = 0;
    for (const auto &workspace : snapshot.workspaces) {
        if (workspace.name.size() > kMaximumNameLength)
            return refused(QStringLiteral("a project name over 64 KB"));
        tasks += workspace.threads.size();
        for (const auto &thread : workspace.threads) {
            if (thread.title.size() > kMaximumNameLength)
                return refused(QStringLiteral("a task title over 64 KB"));
        }
    }
    if (tasks > kMaximumTasks)
        return refused(QStringLiteral("%1 tasks (at most %2)").arg(tasks).arg(kMaximumTasks));
    return {};
}

void RemoteHostText::makeInert(RemoteSnapshot &snapshot)
{
    snapshot.hostName = name(snapshot.hostName);
    // The lists are shared with the message they came in: only a name that changes is
    // written, so that plain names (nearly all) copy no project or task. A name shown as
    // it is reads the same characters: an empty or literal text, which owns no buffer,
    // counts as unchanged too.
    const auto &workspaces = std::as_const(snapshot.workspaces);
    for (qsizetype w = 0; w < workspaces.size(); ++w) {
        const QString &projectName = workspaces.at(w).name;
        if (QString shown = name(projectName); !sameText(shown, projectName))
            snapshot.workspaces[w].name = std::move(shown);
        for (qsizetype t = 0; t < workspaces.at(w).threads.size(); ++t) {
            const QString &title = workspaces.at(w).threads.at(t).title;
            if (QString shown = name(title); !sameText(shown, title))
                snapshot.workspaces[w].threads[t].title = std::move(shown);
        }
    }
    if (snapshot.activities) {
        for (auto &activity : *snapshot.activities) {
            activity.workspaceName = name(activity.workspaceName);
            activity.threadTitle = name(activity.threadTitle);
            if (activity.statusMessage)
                activity.statusMessage = message(*activity.statusMessage);
        }
    }
    if (snapshot.permission)
        snapshot.permission->title = name(snapshot.permission->title);
}

} // namespace kestrove::remote
