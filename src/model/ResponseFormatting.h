#pragma once

#include "model/ResponseBlock.h"

namespace kestrove::model {

// The one parser of assistant answers: Markdown in, typed blocks out. A long answer that
// arrived as one unbroken run of sentences is first laid out in short paragraphs; then the
// text is read as CommonMark with GitHub's tables, strike-through, bare addresses and task
// lists, HTML shown as text. Pure: no state between calls, no failure.
namespace ResponseFormatting {

// The answer's blocks in document order; empty for empty or blank text.
QList<ResponseBlock> blocks(const QString &text);

// The first pass, exposed for tests: a long answer that arrived as one unbroken run of
// sentences comes back as short paragraphs separated by blank lines.
QString structureDenseResponse(const QString &text);

// The text the Markdown reader reads: the first pass, with every line end an LF.
QString prepared(const QString &text);
// The blocks of text that `prepared` gave (or of any part of it that begins a line).
QList<ResponseBlock> preparedBlocks(QStringView text);

// A start of an answer's text that every longer text beginning with it prepares alike: its
// first `length` units, up to its last visible character, once the text holds a blank line
// (so that the first pass lays nothing out in paragraphs), with their prepared text. A length
// of 0 is no such start.
struct SettledStart
{
    qsizetype length = 0;
    QString prepared;
};

// The settled start of `text`, if it has one; read on from `from`, a settled start of a
// text that `text` begins with, when one is given.
SettledStart settledStart(QStringView text, const SettledStart &from = {});
// `prepared(text)`, for a text that begins as the text `start` was found in did: only what
// follows the start is prepared.
QString preparedFrom(const SettledStart &start, QStringView text);

// A start of an answer's text that the first pass reads alike in every longer text beginning
// with it, in case it lays the text out in short paragraphs: its first `length` units, ending
// at a word after a space, outside code spans, with what the first pass made of them (the
// sentences before it, gathered into paragraphs, and the one it ends in, so far). A length of
// 0 is no such start.
struct DenseStart
{
    qsizetype length = 0;
    // The start as the first pass reads it: trimmed, glued sentences set apart.
    QString separated;
    // The sentences before the one the start ends in, gathered as the first pass gathers them.
    QStringList paragraphs;
    QString open;
    qsizetype openLength = 0;
    qsizetype sentences = 0;
    // The sentence the start ends in, up to its end.
    QString last;
    // What the first pass asks of a text before it lays it out in paragraphs, of the start:
    // its line ends, whether it holds a blank line or a line that keeps its layout (of the
    // one it ends in, the start of it decides), and its characters.
    qsizetype lineEnds = 0;
    bool blankLine = false;
    bool keepsLayout = false;
    qsizetype characters = 0;
};

// The latest dense start of `text`, if it has one.
DenseStart denseStart(const QString &text);
// `prepared(text)`, for a text that begins as the text `start` was found in did: only what
// follows the start is read again for its sentences.
QString preparedFrom(const DenseStart &start, const QString &text);

} // namespace ResponseFormatting

} // namespace kestrove::model
