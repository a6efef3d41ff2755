#pragma once

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrove::ui::controls {

// The one dark palette every view draws with, its type sizes and spacing steps, and the
// width of a one-device-pixel line. Views name colours and sizes only through these members.
class KestroveTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor canvas READ canvas CONSTANT FINAL)
    Q_PROPERTY(QColor workspace READ workspace CONSTANT FINAL)
    Q_PROPERTY(QColor rail READ rail CONSTANT FINAL)
    Q_PROPERTY(QColor sidebar READ sidebar CONSTANT FINAL)
    Q_PROPERTY(QColor panel READ panel CONSTANT FINAL)
    Q_PROPERTY(QColor panelRaised READ panelRaised CONSTANT FINAL)
    Q_PROPERTY(QColor selected READ selected CONSTANT FINAL)
    Q_PROPERTY(QColor line READ line CONSTANT FINAL)
    Q_PROPERTY(QColor lineBright READ lineBright CONSTANT FINAL)
    Q_PROPERTY(QColor text READ text CONSTANT FINAL)
    Q_PROPERTY(QColor proseText READ proseText CONSTANT FINAL)
    Q_PROPERTY(QColor muted READ muted CONSTANT FINAL)
    Q_PROPERTY(QColor dim READ dim CONSTANT FINAL)
    Q_PROPERTY(QColor acid READ acid CONSTANT FINAL)
    Q_PROPERTY(QColor acidSoft READ acidSoft CONSTANT FINAL)
    Q_PROPERTY(QColor acidInk READ acidInk CONSTANT FINAL)
    Q_PROPERTY(QColor warning READ warning CONSTANT FINAL)
    Q_PROPERTY(QColor red READ red CONSTANT FINAL)
    Q_PROPERTY(double hairline READ hairline CONSTANT FINAL)
    Q_PROPERTY(int fontMini READ fontMini CONSTANT FINAL)
    Q_PROPERTY(int fontCaption READ fontCaption CONSTANT FINAL)
    Q_PROPERTY(int fontBody READ fontBody CONSTANT FINAL)
    Q_PROPERTY(int fontCallout READ fontCallout CONSTANT FINAL)
    Q_PROPERTY(int fontSubheading READ fontSubheading CONSTANT FINAL)
    Q_PROPERTY(int fontHeading READ fontHeading CONSTANT FINAL)
    Q_PROPERTY(int fontTitleSmall READ fontTitleSmall CONSTANT FINAL)
    Q_PROPERTY(int fontTitleMedium READ fontTitleMedium CONSTANT FINAL)
    Q_PROPERTY(int fontTitle READ fontTitle CONSTANT FINAL)
    Q_PROPERTY(int fontTitleLarge READ fontTitleLarge CONSTANT FINAL)
    Q_PROPERTY(int fontDisplay READ fontDisplay CONSTANT FINAL)
    Q_PROPERTY(int fontDisplayLarge READ fontDisplayLarge CONSTANT FINAL)
    Q_PROPERTY(int spacingXXS READ spacingXXS CONSTANT FINAL)
    Q_PROPERTY(int spacingXS READ spacingXS CONSTANT FINAL)
    Q_PROPERTY(int spacingS READ spacingS CONSTANT FINAL)
    Q_PROPERTY(int spacingM READ spacingM CONSTANT FINAL)
    Q_PROPERTY(int spacingL READ spacingL CONSTANT FINAL)
    Q_PROPERTY(int spacingXL READ spacingXL CONSTANT FINAL)
    Q_PROPERTY(int spacingXXL READ spacingXXL CONSTANT FINAL)
public:
    static QColor canvas() { return QColor::fromRgbF(0.055f, 0.059f, 0.051f); }
    static QColor workspace() { return QColor::fromRgbF(0.059f, 0.063f, 0.055f); }
    static QColor rail() { return QColor::fromRgbF(0.07f, 0.075f, 0.063f); }
    static QColor sidebar() { return QColor::fromRgbF(0.082f, 0.086f, 0.074f); }
    static QColor panel() { return QColor::fromRgbF(0.094f, 0.102f, 0.086f); }
    static QColor panelRaised() { return QColor::fromRgbF(0.112f, 0.122f, 0.101f); }
    static QColor selected() { return QColor::fromRgbF(0.137f, 0.149f, 0.116f); }
    static QColor line() { return QColor::fromRgbF(0.145f, 0.153f, 0.129f); }
    static QColor lineBright() { return QColor::fromRgbF(0.21f, 0.225f, 0.18f); }
    static QColor text() { return QColor::fromRgbF(0.925f, 0.929f, 0.902f); }
    // An answer's text: the text tone at 88 %, as Qt.rgba gives it. A view is made for every
    // block of an answer, many while it streams, and each worked this out in script anew.
    static QColor proseText()
    {
        const QColor tone = text();
        return QColor::fromRgbF(tone.redF(), tone.greenF(), tone.blueF(), 0.88f);
    }
    static QColor muted() { return QColor::fromRgbF(0.545f, 0.561f, 0.518f); }
    static QColor dim() { return QColor::fromRgbF(0.385f, 0.4f, 0.357f); }
    static QColor acid() { return QColor::fromRgbF(0.851f, 1.0f, 0.388f); }
    static QColor acidSoft() { return QColor::fromRgbF(0.792f, 0.89f, 0.47f); }
    static QColor acidInk() { return QColor::fromRgbF(0.105f, 0.125f, 0.048f); }
    static QColor warning() { return QColor::fromRgbF(0.96f, 0.647f, 0.31f); }
    // The system red of failures (not one of the palette's own tones).
    static QColor red() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }
    // Type sizes in pixels, smallest first: mini for badges and counters, caption for the
    // everyday small text (row details, hints, buttons, fields), body for row titles,
    // callout for message text, subheading to title for headings of rows, panes, sheets
    // and pages, display for the one line of an empty screen and the welcome title.
    static constexpr int fontMini() { return 10; }
    static constexpr int fontCaption() { return 11; }
    static constexpr int fontBody() { return 12; }
    static constexpr int fontCallout() { return 13; }
    static constexpr int fontSubheading() { return 14; }
    static constexpr int fontHeading() { return 15; }
    static constexpr int fontTitleSmall() { return 16; }
    static constexpr int fontTitleMedium() { return 17; }
    static constexpr int fontTitle() { return 18; }
    static constexpr int fontTitleLarge() { return 21; }
    static constexpr int fontDisplay() { return 30; }
    static constexpr int fontDisplayLarge() { return 31; }
    // Spacing steps between and around items, in points.
    static constexpr int spacingXXS() { return 2; }
    static constexpr int spacingXS() { return 4; }
    static constexpr int spacingS() { return 6; }
    static constexpr int spacingM() { return 8; }
    static constexpr int spacingL() { return 12; }
    static constexpr int spacingXL() { return 16; }
    static constexpr int spacingXXL() { return 24; }
    // One device pixel of the primary screen at first use, in points; 0.5 without a screen.
    static double hairline();
    // Backing scale -> hairline; the rule behind `hairline()`.
    static double hairlineFor(double devicePixelRatio);

    // The relative luminance of an sRGB colour (0 black to 1 white), as legibility
    // guidelines define it.
    static double luminance(const QColor &colour);
    // A translucent colour laid over an opaque one: what the eye sees.
    static QColor over(const QColor &foreground, const QColor &background);
    // The contrast ratio of a foreground against an opaque background, from 1 to 21; a
    // translucent foreground is first laid over the background.
    static double contrast(const QColor &foreground, const QColor &background);

    static KestroveTheme *create(QQmlEngine *, QJSEngine *);

    // How many window pixels one unit of `item` covers: the interface scale inside the main
    // window's zoomed content, 1 elsewhere (the menu bar, the settings window). A popup
    // takes it as its own scale when it opens, so it zooms with the view it opens from and
    // sits where that view's units put it.
    Q_INVOKABLE static qreal zoomOf(QQuickItem *item);
    // Scrolls `item` into sight in every scrolling view it lies in, once the window has
    // drawn its next frame (so the views have laid it out), also when it is not placed in
    // the window yet: a row selected from elsewhere shows where it is.
    Q_INVOKABLE static void keepInViewOnNextFrame(QQuickItem *item);
};

} // namespace kestrove::ui::controls
