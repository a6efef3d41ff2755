#pragma once

#include <QObject>
#include <QString>

namespace kestrove::platform {

// Loads one of the program's own libraries (a Qt plugin such as "kestrove-speech.so") and
// gives its root object; null when it cannot be loaded (the reason is logged). The
// installed program finds them beside it, test programs and the program run from the
// build folder in the build folder. A library is never unloaded: what it made may live
// until the process ends.
QObject *loadProgramLibrary(const QString &fileName);
// The library `fileName` as its `Interface`, loaded on the first call and kept; null when it
// cannot be loaded or is not one.
template <class Interface> Interface *sharedProgramLibrary(const QString &fileName)
{
    static Interface *const library = qobject_cast<Interface *>(loadProgramLibrary(fileName));
    return library;
}
// Where those libraries are looked for, in that order.
QStringList programLibraryFolders();

} // namespace kestrove::platform
