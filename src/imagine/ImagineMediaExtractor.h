#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrove::imagine {

// Finds the media files an agent names in its session updates: every text anywhere in the
// update (also inside JSON carried in strings) is searched for absolute paths ending in an
// image or video extension. Keeps no state.
class ImagineMediaExtractor
{
public:
    // The distinct candidate paths of one session update, sorted ascending.
    static QStringList mediaPaths(const QJsonObject &update);

    // The media path pattern, matched case-insensitively.
    static QString pattern();

    // Every match of the pattern in `text`, left to right, trimmed; may repeat.
    static QStringList extract(const QString &text);

private:
    static void collect(const QJsonValue &value, QSet<QString> &into);
};

} // namespace kestrove::imagine
