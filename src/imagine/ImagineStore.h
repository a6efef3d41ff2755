#pragma once

#include "model/ImagineItem.h"
#include "model/ImagineKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrove::imagine {

// The Imagine library: one folder in the data folder holding a copy of every image and
// video the Imagine agent reported, and "history.json", the list of items, newest first.
// Static operations only. load() and save() run on the main thread; importMedia() runs
// on worker threads, several at once, each touching only its own new file.
class ImagineStore
{
public:
    // The library folder, AppPaths::dataDir() + "/Imagine", created when missing. The
    // library of the former name ("Lumtrace/Imagine", beside the data folder) is moved
    // there once, when only it exists; the moved history is pointed at the new folder.
    // Empty with `error` set when the folder cannot be made or moved.
    static QString directory(QString *error = nullptr);
    static QString formerDirectory();

    // The stored items whose media file still exists in the library, in stored order;
    // empty on any failure. A history that cannot be decoded is moved aside, so the next save does
    // not overwrite it.
    static QList<model::ImagineItem> load();

    // Whether `path` names a media copy of the library: a file right inside its folder,
    // not the history. A stored item pointing anywhere else is nothing of ours to show or
    // to move to the Trash.
    static bool holds(const QString &path);

    // Rewrites "history.json" with the whole list; failures are ignored.
    static void save(const QList<model::ImagineItem> &items);
    // The same on the library's writer thread, so the main thread never waits for the disk
    // (a flush to disk can take tens of milliseconds while a large video is being copied).
    // Saves keep their order; a newer list replaces one still waiting.
    static void saveInBackground(const QList<model::ImagineItem> &items);
    // Blocks until every requested save has been written.
    static void flushSaves();

    // Copies one reported media file into the library and returns its new item. None
    // when the path names no regular file or has no media extension; none with `error`
    // set when the copy fails. The source is left where it is.
    static std::optional<model::ImagineItem> importMedia(
        const QString &path, const QString &prompt, QString *error = nullptr);

    // The media kind of a lower-case extension, none for any other.
    static std::optional<model::ImagineKind> kindForExtension(const QString &extension);

    static QString historyFileName() { return QStringLiteral("history.json"); }
};

} // namespace kestrove::imagine
