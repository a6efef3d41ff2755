/*
 * Builds the small texts and symbols that the run controls put into their rows, without keeping
 * state.
 */
#include "ui/common/RunText.h"

#include "model/ProviderRegistry.h"

#include <cmath>
#include <limits>

namespace kestrove::ui::common::RunText {

QString checked(const QString &title, bool current)
{
    return current ? title + kCheckSuffix : title;
}

QString routingTitle(model::ProviderRoutingMode mode)
{
    return model::title(mode);
}

QString routingSymbol(model::ProviderRoutingMode mode)
{
    const auto provider = model::fixedProvider(mode);
    // Handoff is tested first, so a mode that allows it gets the branch symbol even if it also
    // names a provider. The second test guards the dereference below.
    if (model::allowsAutomaticHandoff(mode) || !provider)
        return QStringLiteral("arrow.triangle.branch");
    return model::ProviderRegistry::descriptor(*provider).systemImage;
}

QString percentUsed(double used)
{
    const double rounded = std::round(used);
    // NaN makes both range comparisons false, so it needs the finite test to keep it from the
    // integer cast.
    if (!std::isfinite(rounded) || rounded > double(std::numeric_limits<qint64>::max())
        || rounded < double(std::numeric_limits<qint64>::min()))
        return QStringLiteral("\u2014% used");
    return QString::number(qint64(rounded)) + QStringLiteral("% used");
}

QString resetCredits(qint64 count)
{
    // Only exactly 1 takes the singular; 0 reads "0 reset credits available".
    if (count == 1)
        return QStringLiteral("1 reset credit available");
    return QString::number(count) + QStringLiteral(" reset credits available");
}

} // namespace kestrove::ui::common::RunText
