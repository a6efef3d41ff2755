/*
 * Derives a permission prompt's heading, allow buttons and reject answer from the arguments and
 * the provider registry, keeping no state between calls.
 */
#include "ui/transcript/PermissionSheetText.h"

#include "model/ProviderRegistry.h"

namespace kestrove::ui::PermissionSheetText {

QString header(std::optional<model::AgentProvider> activeProvider)
{
    const QString label = activeProvider
        ? model::ProviderRegistry::descriptor(*activeProvider).shortLabel
        : QStringLiteral("Agent");
    return label + QStringLiteral(" needs permission");
}

QList<AllowButton> allowButtons(const model::PermissionRequest &request)
{
    QList<AllowButton> buttons;
    bool defaultTaken = false;
    for (const model::PermissionOption &option : request.options) {
        // A prefix match, so a kind such as "allow_always" also gets a button, though not a
        // prominent one.
        if (!option.kind.startsWith(QStringLiteral("allow")))
            continue;
        const bool once = option.kind == QStringLiteral("allow_once");
        // One key can trigger only one button: a second "allow once" stays prominent
        // but not the default.
        buttons.append({ option.id, option.name, once, once && !defaultTaken });
        // Set only after the append, so kinds allow_always, allow_once, allow_once get isDefault
        // false, true, false.
        defaultTaken = defaultTaken || once;
    }
    return buttons;
}

std::optional<QString> rejectOptionID(const model::PermissionRequest &request)
{
    // Request order decides, not kind: a "reject_always" listed before a "reject_once" is the one
    // returned.
    for (const model::PermissionOption &option : request.options) {
        if (option.kind == QStringLiteral("reject_once")
            || option.kind == QStringLiteral("reject_always"))
            return option.id;
    }
    return std::nullopt;
}

} // namespace kestrove::ui::PermissionSheetText
