/*
 * Works out colour legibility, the hairline width and an item's zoom, and puts off
 * DesktopHabits::keepInView() until a window has shown a frame.
 */
#include "ui/controls/KestroveTheme.h"

#include "ui/controls/DesktopHabits.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrove::ui::controls {

double KestroveTheme::hairlineFor(double devicePixelRatio)
{
    return devicePixelRatio > 0 ? 1.0 / devicePixelRatio : 0.5;
}

double KestroveTheme::hairline()
{
    // Worked out once, at the first call, and kept: a later change of screen or scale does not
    // alter it.
    static const double value = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? hairlineFor(screen->devicePixelRatio()) : 0.5;
    }();
    return value;
}

double KestroveTheme::luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        // The weights below hold for linear light, so the sRGB curve is undone first.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

QColor KestroveTheme::over(const QColor &foreground, const QColor &background)
{
    const double alpha = foreground.alphaF();
    const auto mix
        = [alpha](double front, double back) { return front * alpha + back * (1 - alpha); };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
        float(mix(foreground.greenF(), background.greenF())),
        float(mix(foreground.blueF(), background.blueF())));
}

double KestroveTheme::contrast(const QColor &foreground, const QColor &background)
{
    const double front = luminance(over(foreground, background));
    const double back = luminance(background);
    // White on black gives 1.05 / 0.05 = 21; taking the lighter one on top keeps the ratio at 1 or
    // more whichever is the foreground.
    return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

KestroveTheme *KestroveTheme::create(QQmlEngine *, QJSEngine *)
{
    return new KestroveTheme;
}

qreal KestroveTheme::zoomOf(QQuickItem *item)
{
    if (!item)
        return 1;
    constexpr qreal span = 100;
    // The difference of two mapped points leaves out the item's position: 100 units drawn 150 wide
    // give 1.5.
    const qreal drawn = item->mapToScene({ span, 0 }).x() - item->mapToScene({ 0, 0 }).x();
    return drawn > 0 ? drawn / span : 1;
}

void KestroveTheme::keepInViewOnNextFrame(QQuickItem *item)
{
    if (!item)
        return;
    QQuickWindow *window = item->window();
    if (!window) {
        // Made before it was placed in the window (a view's row as it is built): looked at
        // again once its view has placed it.
        QTimer::singleShot(0, item, [item] {
            // Tried once more only: an item still outside a window is let go.
            if (item->window())
                keepInViewOnNextFrame(item);
        });
        return;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, item,
        [item = QPointer<QQuickItem>(item)] {
            if (item)
                DesktopHabits::keepInView(item);
        },
        Qt::SingleShotConnection);
    // An idle window draws nothing, so the awaited frame is asked for.
    window->update();
}

} // namespace kestrove::ui::controls
