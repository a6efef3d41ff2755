#pragma once

#include "remote/wire/RemoteSnapshot.h"

#include <QString>

namespace kestrove::remote {

// What a host sends is shown, never obeyed: the client's limits on a snapshot, and the
// forms in which host strings reach the views.
//
// Limits: a snapshot with more than 5,000 projects, more than 20,000 tasks in all, or a
// host, project or task name over 64 KiB is refused with why, never drawn. Shown names
// are cut at 300 characters and messages (the error banner) at 1,000; control characters
// (line breaks included) are shown as spaces, direction controls (U+202A-U+202E,
// U+2066-U+2069, U+200E, U+200F, U+061C) are dropped, and a name or message holding
// right-to-left text is wrapped in a first-strong isolate (U+2068 ... U+2069) so that it
// cannot reorder the text around it.
class RemoteHostText
{
public:
    static constexpr qsizetype kMaximumProjects = 5000;
    static constexpr qsizetype kMaximumTasks = 20000;
    static constexpr qsizetype kMaximumNameLength = 65536;
    static constexpr qsizetype kShownNameLength = 300;
    static constexpr qsizetype kShownMessageLength = 1000;

    // A host-supplied name as it is shown.
    static QString name(const QString &text) { return inert(text, kShownNameLength); }
    // A host-supplied message as it is shown.
    static QString message(const QString &text) { return inert(text, kShownMessageLength); }
    // `text` cut to at most `limit` characters (an ellipsis marks the cut) and made inert.
    static QString inert(const QString &text, qsizetype limit);

    // Why the client refuses `snapshot`, or empty when it is within the limits.
    static QString overLimits(const RemoteSnapshot &snapshot);
    // The names of `snapshot` (host, projects, tasks, activities, the permission request)
    // in their shown form.
    static void makeInert(RemoteSnapshot &snapshot);
};

} // namespace kestrove::remote
