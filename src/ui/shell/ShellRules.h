#pragma once

#include "model/AppSection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrove::ui::shell {

// What the window breadcrumb reads of the two models.
struct BreadcrumbInput
{
    model::AppSection section = model::AppSection::chat;
    std::optional<QString> workspaceName;
    std::optional<QString> threadTitle;
    // The remote host, in the Remote section.
    std::optional<QString> snapshotHostName;
    QString pairingName;
    std::optional<QString> remoteWorkspaceName;
    std::optional<QString> remoteThreadTitle;
};

// The section icon and the segments after it; the last segment is drawn emphasised and a
// chevron stands between consecutive segments.
struct Breadcrumb
{
    QString icon;
    QStringList segments;
    bool operator==(const Breadcrumb &) const = default;
};

Breadcrumb breadcrumb(const BreadcrumbInput &input);

// The window layout is compact below 760 zoomed points.
inline constexpr double kCompactThreshold = 760;
inline constexpr double kSidebarWidth = 264;
inline constexpr double kSlidingSidebarRoom = 46;
bool isCompactLayout(double width);
// The sliding sidebar keeps 46 points of the content visible beside it.
double slidingSidebarWidth(double availableWidth);

// The message of the dialog that asks whether an update may stop running work.
QString updateDecisionMessage(const QString &message, int activeWorkCount, int queuedTaskCount);

// The toolbar's text for the link to the paired host.
QString remoteStatusText(const QString &connectionState);

// The section icon of the breadcrumb.
QString sectionIcon(model::AppSection section);

// A shortcut as the desktop writes it ("Ctrl+N"), for help texts.
QString shortcutText(const QString &portableSequence);

} // namespace kestrove::ui::shell
