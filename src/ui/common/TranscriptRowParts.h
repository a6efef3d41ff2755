#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// One attachment of a prompt as its tile shows it: its name, where it is, its kind ("image",
// "directory", "file") and the line under the name.
struct TranscriptAttachment
{
    Q_GADGET
    QML_VALUE_TYPE(transcriptAttachment)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString displayName MEMBER displayName FINAL)
    Q_PROPERTY(QString path MEMBER path FINAL)
    Q_PROPERTY(QString kind MEMBER kind FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
public:
    QString id;
    QString displayName;
    QString path;
    QString kind;
    QString detail;

    bool operator==(const TranscriptAttachment &) const = default;
};

// One call of a group of like tool calls: its place in the group (from 1), its status
// symbol, colour and word, its one-line summary, and its input (as text, or in pieces when
// too long to lay out at once).
struct ToolGroupMember
{
    Q_GADGET
    QML_VALUE_TYPE(toolGroupMember)
    Q_PROPERTY(int index MEMBER index FINAL)
    Q_PROPERTY(QString entryID MEMBER entryID FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString color MEMBER color FINAL)
    Q_PROPERTY(QString summary MEMBER summary FINAL)
    Q_PROPERTY(QString statusWord MEMBER statusWord FINAL)
    Q_PROPERTY(QString text MEMBER text FINAL)
    Q_PROPERTY(QStringList pieces MEMBER pieces FINAL)
public:
    int index = 0;
    QString entryID;
    QString icon;
    QString color;
    QString summary;
    QString statusWord;
    QString text;
    QStringList pieces;

    bool operator==(const ToolGroupMember &) const = default;
};

// An entry's whole text as its row holds it. A row keeps it as this value rather than as a
// text property: the script engine keeps a copy of every text set on a text property and
// counts its size towards its next collection, so a streamed answer set whole on every
// chunk would make the engine collect every few chunks.
struct TranscriptText
{
    Q_GADGET
    QML_VALUE_TYPE(transcriptText)
    Q_PROPERTY(QString value MEMBER value FINAL)
public:
    QString value;

    bool operator==(const TranscriptText &) const = default;
};

} // namespace kestrove::ui::transcript
