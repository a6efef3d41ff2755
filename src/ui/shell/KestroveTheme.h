#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrove::ui::shell {

// The one dark palette every view draws with, and the width of a one-device-pixel line.
// Views name colours only through these members.
class KestroveTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor canvas READ canvas CONSTANT)
    Q_PROPERTY(QColor workspace READ workspace CONSTANT)
    Q_PROPERTY(QColor rail READ rail CONSTANT)
    Q_PROPERTY(QColor sidebar READ sidebar CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor panelRaised READ panelRaised CONSTANT)
    Q_PROPERTY(QColor selected READ selected CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor lineBright READ lineBright CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor dim READ dim CONSTANT)
    Q_PROPERTY(QColor acid READ acid CONSTANT)
    Q_PROPERTY(QColor acidSoft READ acidSoft CONSTANT)
    Q_PROPERTY(QColor acidInk READ acidInk CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(double hairline READ hairline CONSTANT)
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
    static QColor muted() { return QColor::fromRgbF(0.545f, 0.561f, 0.518f); }
    static QColor dim() { return QColor::fromRgbF(0.385f, 0.4f, 0.357f); }
    static QColor acid() { return QColor::fromRgbF(0.851f, 1.0f, 0.388f); }
    static QColor acidSoft() { return QColor::fromRgbF(0.792f, 0.89f, 0.47f); }
    static QColor acidInk() { return QColor::fromRgbF(0.105f, 0.125f, 0.048f); }
    static QColor warning() { return QColor::fromRgbF(0.96f, 0.647f, 0.31f); }
    // The system red of failures (not one of the palette's own tones).
    static QColor red() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }
    // One device pixel of the primary screen at first use, in points; 0.5 without a screen.
    static double hairline();
    // Backing scale -> hairline; the rule behind `hairline()`.
    static double hairlineFor(double devicePixelRatio);

    static KestroveTheme *create(QQmlEngine *, QJSEngine *);
};

} // namespace kestrove::ui::shell
