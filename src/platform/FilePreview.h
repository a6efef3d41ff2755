#pragma once

#include <QString>

namespace kestrove::platform {

// Our own quick look at a file, in place of the desktop's: images the Qt image readers
// know (the view decodes them at the size it shows them), HTML rendered offline by Qt
// WebEngine (its source when the engine cannot start), PDF pages through Qt PDF, video
// through Qt Multimedia, Markdown drawn as the transcript draws answers, any other file as
// text when its first bytes read as UTF-8 text. Nothing is executed or fetched.
struct FilePreview
{
    enum class Kind { none, image, html, text, pdf, video, markdown };

    Kind kind = Kind::none;
    QString text; // the first `maxBytes` of the file, for html, markdown and text

    // How a file would be shown, from its name alone: image, html, pdf, video, markdown,
    // else text.
    static Kind kindFor(const QString &path);
    // Reads the file; blocks on the disk, so it runs off the main thread. A missing file,
    // a folder, a ".pdf" that is no PDF, or bytes that are not text give `none`.
    static FilePreview read(const QString &path, qint64 maxBytes);
    // "none", "image", "html", "text", "pdf", "video" or "markdown".
    static QString kindName(Kind kind);
    // The web preview shares the window's graphics contexts; Qt needs to know before the
    // application object exists. Not asked for when Qt Quick draws in software, where there
    // is no context to share.
    static void prepareApplication();
    // Where the preview modules that load only when first needed (the web view) live:
    // beside the installed program, then in the build tree.
    static QStringList pluginImportPaths();
};

} // namespace kestrove::platform
