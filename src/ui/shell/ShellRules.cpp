/*
 * Turns plain values into what the window shows: breadcrumb, layout widths, dialog and status
 * texts. The functions here keep no state between calls, so a caller has to ask again whenever an
 * input changes. The breadcrumb takes its icon from the section alone and its segments from
 * whichever names are present. Missing names, unknown states and zero counts each have a defined
 * result.
 */
#include "ui/shell/ShellRules.h"
#include "platform/DesktopWords.h"

#include <QKeySequence>

#include <algorithm>

namespace kestrove::ui::shell {

using model::AppSection;

QString sectionIcon(AppSection section)
{
    // There is no default case, so a compiler that checks enum switches can point out a section
    // added later. A value outside the enum falls through to the empty string below.
    switch (section) {
    case AppSection::chat:
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    case AppSection::build:
        return QStringLiteral("folder.fill");
    case AppSection::imagine:
        return QStringLiteral("sparkles.rectangle.stack.fill");
    case AppSection::remote:
        return QStringLiteral("desktopcomputer.and.macbook");
    }
    return {};
}

Breadcrumb breadcrumb(const BreadcrumbInput &input)
{
    Breadcrumb result { sectionIcon(input.section), {} };
    switch (input.section) {
    case AppSection::remote:
        // The snapshot's host name wins; the pairing name stands in while there is none, so the
        // host segment is always present.
        result.segments.append(input.snapshotHostName.value_or(input.pairingName));
        if (input.remoteWorkspaceName)
            result.segments.append(*input.remoteWorkspaceName);
        // Tested apart from the workspace name, so a title without a workspace directly follows
        // the host.
        if (input.remoteThreadTitle)
            result.segments.append(*input.remoteThreadTitle);
        break;
    case AppSection::imagine:
        result.segments = { QStringLiteral("Imagine"), QStringLiteral("Local creation library") };
        break;
    case AppSection::chat:
    case AppSection::build: {
        // Without a workspace the thread title is ignored, even if one is set.
        if (!input.workspaceName) {
            result.segments = { QStringLiteral("kestrove") };
            break;
        }
        const bool chat = input.section == AppSection::chat;
        result.segments.append(chat ? QStringLiteral("Chat") : *input.workspaceName);
        // With no thread, build in a workspace "Foo" gives "Foo", "New task", while chat gives
        // "Chat", "New chat" and leaves the workspace name out.
        result.segments.append(input.threadTitle.value_or(
            chat ? QStringLiteral("New chat") : QStringLiteral("New task")));
        break;
    }
    }
    return result;
}

bool isCompactLayout(double width)
{
    // The bound is exclusive: 759 is compact, 760 is not.
    return width < kCompactThreshold;
}

double slidingSidebarWidth(double availableWidth)
{
    // 300 available gives 254, 400 is capped at 264, and 40 would give -6, which the outer max
    // raises to 0.
    return std::max(0.0, std::min(availableWidth - kSlidingSidebarRoom, kSidebarWidth));
}

QString updateDecisionMessage(const QString &message, int activeWorkCount, int queuedTaskCount)
{
    QString text = message;
    if (activeWorkCount >= 1) {
        text += QStringLiteral("\n\n") + QString::number(activeWorkCount)
            + QStringLiteral(" active session") + (activeWorkCount == 1 ? "" : "s")
            + QStringLiteral(" will be stopped before kestrove relaunches.");
    }
    // This sentence starts with a space, not a paragraph break, so with no active work it
    // continues the message's own last line.
    if (queuedTaskCount >= 1) {
        text += QStringLiteral(" ") + QString::number(queuedTaskCount)
            + QStringLiteral(" queued task")
            + (queuedTaskCount == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
            + QStringLiteral(" saved and will remain queued.");
    }
    return text;
}

QString remoteStatusText(const QString &state)
{
    if (state == QLatin1String("connected.lan"))
        return QStringLiteral("Direct on local network");
    // A bare "connected", which names no route, reads as the relay.
    if (state == QLatin1String("connected.relay") || state == QLatin1String("connected"))
        return QStringLiteral("Secure internet relay");
    if (state == QLatin1String("reconnecting"))
        return QStringLiteral("Reconnecting…");
    if (state == QLatin1String("failed"))
        return QStringLiteral("Connection problem");
    if (state == QLatin1String("connecting"))
        return QStringLiteral("Connecting…");
    if (state == QLatin1String("waitingForHost"))
        return platform::DesktopWords::say(QStringLiteral("Waiting for host Mac…"));
    // Any other state, the empty string included, ends here.
    return QStringLiteral("Not connected");
}

QString shortcutText(const QString &portableSequence)
{
    return QKeySequence(portableSequence).toString(QKeySequence::NativeText);
}

} // namespace kestrove::ui::shell
