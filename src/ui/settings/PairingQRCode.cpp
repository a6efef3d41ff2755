#include "ui/settings/PairingQRCode.h"

#include "ui/controls/ShellIcons.h"

#include <QAccessible>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QQmlProperty>
#include <QtQml/qqml.h>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace kestrove::ui::settings {

PairingQRCode::PairingQRCode(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // The modules stay sharp however the item is scaled: no smoothing, no antialiasing,
    // and the texture is sampled nearest-neighbour.
    setAntialiasing(false);
    setSmooth(false);
    setMipmap(false);
    setOpaquePainting(false);
}

void PairingQRCode::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The accessible name is set where the item is made, through the Accessible attached
    // type of the file that made it.
    QQmlProperty name(this, QStringLiteral("Accessible.name"), qmlContext(this));
    if (name.isValid())
        name.write(kAccessibleName);
    QQmlProperty role(this, QStringLiteral("Accessible.role"), qmlContext(this));
    if (role.isValid())
        role.write(QVariant::fromValue(int(QAccessible::Graphic)));
}

void PairingQRCode::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_modules = encode(value);
    Q_EMIT valueChanged();
    update();
}

QImage PairingQRCode::encode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()),
            reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int width = code->width;
    QImage image(width, width, QImage::Format_RGB32);
    for (int y = 0; y < width; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = (code->data[y * width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

QRectF PairingQRCode::codeRect(const QSizeF &size)
{
    const qreal side = std::max<qreal>(0, std::min(size.width(), size.height()) - 2 * kMargin);
    return { (size.width() - side) / 2, (size.height() - side) / 2, side, side };
}

void PairingQRCode::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, width(), height()), kRadius, kRadius);
    painter->fillPath(card, Qt::white);
    if (!m_modules.isNull()) {
        painter->drawImage(codeRect(size()), m_modules);
        return;
    }
    // No code: the symbol at its natural size in the middle of the card.
    const QIcon icon = QIcon::fromTheme(controls::ShellIcons::iconFor(QStringLiteral("qrcode")));
    const QRect symbol(int((width() - kSymbolSize) / 2), int((height() - kSymbolSize) / 2),
        kSymbolSize, kSymbolSize);
    icon.paint(painter, symbol);
}

} // namespace kestrove::ui::settings
