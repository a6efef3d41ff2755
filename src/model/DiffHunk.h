#pragma once

#include <QString>

namespace kestrove::model {

// One hunk of a unified diff; never stored.
struct DiffHunk
{
    QString filePath;
    QString header;
    QString body;
    qint64 additions = 0;
    qint64 deletions = 0;

    // Two hunks of one file with the same header share an id even when their bodies differ.
    QString id() const { return filePath + QLatin1Char('|') + header; }
    bool operator==(const DiffHunk &) const = default;
};

} // namespace kestrove::model
