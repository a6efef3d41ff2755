#pragma once

#include <QList>
#include <QString>

namespace kestrove::platform {

// The words the app's texts use for the computer, its file manager and its apps, said the
// way this desktop says them: the texts were first written for another system ("This Mac",
// "Reveal Project in Finder"), and one table turns them into this desktop's words ("This
// computer", "Reveal Project in File Manager"). Views, tests and the screenshot tour all
// read a text through `say`, so a word is changed in this one place.
class DesktopWords
{
public:
    struct Word
    {
        QString written; // as the app's texts were first written
        QString said; // as this desktop says it
    };

    // The table, longer phrases before the shorter ones they contain.
    static const QList<Word> &table();

    // `text` with every written phrase of the table replaced by this desktop's.
    static QString say(QString text);
};

} // namespace kestrove::platform
