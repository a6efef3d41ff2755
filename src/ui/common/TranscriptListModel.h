#pragma once

#include "model/TranscriptItem.h"
#include "ui/common/TranscriptRowParts.h"
#include "ui/common/TranscriptRowRules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::transcript {

class ResponseBlockListModel;
class TranscriptEntriesSource;

// The rows of one conversation: one per entry, runs of like tool calls folded
// into one group row. It follows the model row by row: new entries insert rows, a changed
// entry is one `dataChanged`, a tool call that joins its neighbour into a group replaces
// one row; only selecting another conversation resets it. Changes are found by comparing
// the entries from the end, so a streamed chunk costs the same in any transcript length.
// An answer's blocks (its `blocks` role, a block model of its own; null on other rows) are
// read when the row is first shown; from then on a change of the answer's text changes only
// the blocks it touched, by their rows, before the row announces the change.
class TranscriptListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the transcript presenter")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY countChanged FINAL)
    Q_PROPERTY(bool loadingEarlier READ loadingEarlier NOTIFY loadingEarlierChanged FINAL)
public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1,
        KindRole,
        EntryIDRole,
        TextRole,
        BlocksRole,
        ProviderBadgeRole,
        ProviderNameRole,
        AttachmentsRole,
        ToolTitleRole,
        StatusIconRole,
        StatusColorRole,
        StatusWordRole,
        GroupCountRole,
        GroupEntriesRole,
        PiecesRole,
        // The text again, as a TranscriptText for the views.
        EntryTextRole,
    };

    // The selected local conversation.
    explicit TranscriptListModel(engine::AppModel &model, QObject *parent = nullptr);
    // The conversation of `source` (kept alive by the caller), with its own row texts.
    TranscriptListModel(TranscriptEntriesSource &source, std::unique_ptr<TranscriptRowRules> rules,
        QObject *parent = nullptr);
    ~TranscriptListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int entryCount() const { return int(m_entries.size()); }
    // The rows show only the conversation's last entries: the earlier ones are still being
    // read and join above them, without moving the rows shown, when they can be had.
    bool loadingEarlier() const { return m_loadingEarlier; }
    // How many rows a conversation opened by its last entries shows at least (fewer only
    // when it has fewer), enough to fill the tallest window.
    static constexpr qsizetype kFirstScreenRows = 64;
    const QList<model::ChatEntry> &entries() const { return m_entries; }
    const QList<model::TranscriptItem> &items() const { return m_items; }
    // The row that shows the entry as a row of its own; -1 when there is none (unknown, or
    // shown only inside a group).
    Q_INVOKABLE int rowOfEntry(const QString &entryID) const;

    // An entry's text is drawn in pieces of at most this many UTF-16 units once it is
    // longer, so that no one text item lays out megabytes and the rows build only the
    // pieces in view; an answer longer than kLongestDocument is drawn so as plain text
    // instead of being read as Markdown.
    static constexpr qsizetype kPieceLength = 16384;
    static constexpr qsizetype kLongestDocument = 100000;
    // `text` cut into pieces of at most kPieceLength: at a line break (which the cut takes)
    // in the piece's second half, else after a space there, never inside a surrogate pair.
    static QStringList piecesOf(const QString &text);

    // How many answers have been parsed (tests of the block cache).
    int parseCount() const { return m_parseCount; }
    // How many entries this model has grouped into rows on its own thread: a conversation's
    // earlier entries, joining above its first screen, are grouped on the pool instead.
    qsizetype entriesGroupedHere() const { return m_groupedHere; }

    // Brings the rows up to date with the source.
    void refresh();

Q_SIGNALS:
    void countChanged();
    // The end of the transcript changed: the entry count, the last entry's id or its text.
    // Following the latest content watches this.
    void tailChanged();
    // Another conversation was selected (after the reset).
    void conversationChanged();
    void loadingEarlierChanged();

private:
    void reset(const QString &key, QList<model::ChatEntry> entries, bool loadingEarlier);
    void open(const QString &key);
    void joinEarlier(QList<model::ChatEntry> entries);
    void startJoin(QList<model::ChatEntry> entries);
    void finishJoin(quint64 generation, QList<model::ChatEntry> entries,
        QList<model::TranscriptItem> items, qsizetype same);
    void insertEarlierRows(QList<model::TranscriptItem> items, qsizetype same);
    void applyChange(QList<model::ChatEntry> entries);
    // A long conversation's entries that this model shares with the conversation's owner
    // become its own, copied on the pool (see ownEntriesLater() in the source).
    void ownEntriesLater();
    void takeOwnEntries(const QList<model::ChatEntry> &shared, QList<model::ChatEntry> own);
    void replaceTail(qsizetype keep, const QList<model::ChatEntry> &tail);
    // The stream added or changed one row of the shown conversation.
    void applyRow(const engine::AppModel &model, qsizetype row);
    void applyItems(qsizetype oldEntryCount, qsizetype firstChanged);
    ResponseBlockListModel *blockModel(const model::ChatEntry &entry) const;
    // A role's value for a row, as `data` gives it.
    QVariant value(const model::TranscriptItem &item, int role) const;
    QList<int> changedRoles(
        const model::TranscriptItem &before, const model::TranscriptItem &after) const;
    // Drawn in pieces: too long to lay out at once.
    static bool isPieced(const model::ChatEntry &entry);
    void updateBlocks(const model::TranscriptItem &item);
    void noteTail();

    std::unique_ptr<TranscriptEntriesSource> m_ownSource;
    TranscriptEntriesSource &m_source;
    std::unique_ptr<TranscriptRowRules> m_rules;
    QString m_key;
    QList<model::ChatEntry> m_entries;
    // The shared entries being copied on the pool, while they are.
    const model::ChatEntry *m_owning = nullptr;
    QList<model::TranscriptItem> m_items;
    bool m_loadingEarlier = false;
    // A join of the earlier entries being grouped on the pool; a newer generation (another
    // conversation, a join made at once) leaves its result unused.
    bool m_joining = false;
    quint64 m_joinGeneration = 0;
    qsizetype m_groupedHere = 0;
    // The blocks of the answers shown so far, by entry id (children of this model).
    mutable QHash<QString, ResponseBlockListModel *> m_blocks;
    struct CachedPieces
    {
        QString text;
        QStringList pieces;
    };
    mutable QHash<QString, CachedPieces> m_pieces; // of the long entries shown, by entry id
    QStringList cachedPieces(const model::ChatEntry &entry) const;
    mutable int m_parseCount = 0;
    // What following the latest content watches: count, last id, last text.
    qsizetype m_tailCount = 0;
    QString m_tailID;
    QString m_tailText;
};

} // namespace kestrove::ui::transcript
