#include "platform/FilePreview.h"
#include "platform/ProgramLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

namespace kestrove::platform {

FilePreview::Kind FilePreview::kindFor(const QString &path)
{
    static const QStringList kVideo { QStringLiteral("mp4"), QStringLiteral("m4v"),
        QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("ogv"),
        QStringLiteral("avi") };
    static const QStringList kMarkdown { QStringLiteral("md"), QStringLiteral("markdown"),
        QStringLiteral("mdown"), QStringLiteral("mkd") };
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")
        || suffix == QLatin1String("xhtml"))
        return Kind::html;
    if (suffix == QLatin1String("pdf"))
        return Kind::pdf;
    if (kVideo.contains(suffix))
        return Kind::video;
    if (kMarkdown.contains(suffix))
        return Kind::markdown;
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
    if (kind == Kind::image || kind == Kind::video)
        return { kind, {} };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (kind == Kind::pdf) {
        // Only a file that starts as a PDF goes to the PDF reader.
        if (file.read(5) != QByteArrayLiteral("%PDF-"))
            return {};
        return { kind, {} };
    }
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
    case Kind::pdf:
        return QStringLiteral("pdf");
    case Kind::video:
        return QStringLiteral("video");
    case Kind::markdown:
        return QStringLiteral("markdown");
    }
    return {};
}

void FilePreview::prepareApplication()
{
    // Asked of the application, a shared context is made with it, before the first frame,
    // and loads the OpenGL driver (with a software one, all of LLVM). Windows that Qt Quick
    // draws with its software renderer have no context to share, and the web view composites
    // in software beside them: there it would only cost.
    if (qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software"))
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QStringList FilePreview::pluginImportPaths()
{
    QStringList paths;
    for (const QString &folder : programLibraryFolders())
        paths << QDir(folder).filePath(QStringLiteral("qml"));
    return paths;
}

} // namespace kestrove::platform
