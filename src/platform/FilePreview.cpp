#include "platform/FilePreview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

namespace kestrove::platform {

FilePreview::Kind FilePreview::kindFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return Kind::html;
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
        return Kind::image;
    return Kind::text;
}

FilePreview FilePreview::read(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    const Kind kind = kindFor(path);
    if (kind == Kind::image)
        return { kind, {} };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(maxBytes);
    if (bytes.contains('\0'))
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // A cut at the cap may split the last character; only a fault before it means binary.
    if (decoder.hasError() && bytes.size() < maxBytes)
        return {};
    return { kind, text };
}

QString FilePreview::kindName(Kind kind)
{
    switch (kind) {
    case Kind::none:
        return QStringLiteral("none");
    case Kind::image:
        return QStringLiteral("image");
    case Kind::html:
        return QStringLiteral("html");
    case Kind::text:
        return QStringLiteral("text");
    }
    return {};
}

} // namespace kestrove::platform
