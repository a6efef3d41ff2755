#pragma once

#include <QString>

namespace kestrove::platform {

// Our own preview of a file, in place of the desktop's: images the Qt image readers know
// (the view decodes them at the size it shows them), HTML as its source, any other file as
// text when its first bytes read as UTF-8 text. Nothing is executed or fetched.
struct FilePreview
{
    enum class Kind { none, image, html, text };

    Kind kind = Kind::none;
    QString text; // the first `maxBytes` of the file, for html and text

    // How a file would be shown, from its name alone: image, html, else text.
    static Kind kindFor(const QString &path);
    // Reads the file; blocks on the disk, so it runs off the main thread. A missing file,
    // a folder, or bytes that are not text give `none`.
    static FilePreview read(const QString &path, qint64 maxBytes);
    // "none", "image", "html" or "text".
    static QString kindName(Kind kind);
};

} // namespace kestrove::platform
