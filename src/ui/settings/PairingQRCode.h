#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// Draws `value` as a QR code on a small white card: the code's modules scaled nearest-
// neighbour to fit inside an 8-point white margin, or the "qrcode" symbol when no code can
// be made (a value longer than a code holds). Painted in C++ rather than served by an
// image provider: a provider's URL would carry the pairing key into Qt's warnings and
// pixmap cache.
class PairingQRCode : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged FINAL)
    // Whether a code could be made of `value`.
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY valueChanged FINAL)

public:
    static constexpr qreal kMargin = 8;
    static constexpr qreal kRadius = 10;
    static constexpr int kSymbolSize = 72;
    static inline const QString kAccessibleName = QStringLiteral("Android pairing QR code");

    explicit PairingQRCode(QQuickItem *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    bool hasCode() const { return !m_modules.isNull(); }

    // One pixel per module, black on white, of `text`'s UTF-8 bytes at level M; a null
    // image when no code holds it.
    static QImage encode(const QString &text);
    // Where the modules go in an item of `size`: the largest square inside the margin.
    static QRectF codeRect(const QSizeF &size);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void valueChanged();

protected:
    void componentComplete() override;

private:
    QString m_value;
    QImage m_modules;
};

} // namespace kestrove::ui::settings
