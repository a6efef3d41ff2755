#include "ui/controls/KestroveTheme.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrove::ui::controls {

double KestroveTheme::hairlineFor(double devicePixelRatio)
{
    return devicePixelRatio > 0 ? 1.0 / devicePixelRatio : 0.5;
}

double KestroveTheme::hairline()
{
    static const double value = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? hairlineFor(screen->devicePixelRatio()) : 0.5;
    }();
    return value;
}

KestroveTheme *KestroveTheme::create(QQmlEngine *, QJSEngine *)
{
    return new KestroveTheme;
}

} // namespace kestrove::ui::controls
