#include "ui/common/TranscriptListModel.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/WorkspaceLookup.h"
#include "model/StoredListReader.h"

#include "model/ProviderRegistry.h"
#include "model/ToolGrouping.h"
#include "ui/common/ResponseBlockListModel.h"
#include "ui/common/ToolStatusDisplay.h"
#include "ui/common/TranscriptEntriesSource.h"

#include "platform/MainThread.h"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QThreadPool>

#include <algorithm>

namespace kestrove::ui::transcript {

using model::ChatEntry;
using model::ChatEntryKind;
using model::ResponseBlock;
using model::TranscriptItem;

namespace {

// How many rows at the end of `shown` stay as they are when `joined` takes their place.
qsizetype sameRowsAtEnd(const QList<TranscriptItem> &shown, const QList<TranscriptItem> &joined)
{
    qsizetype same = 0;
    while (same < shown.size() && same < joined.size()
        && shown.at(shown.size() - 1 - same).id() == joined.at(joined.size() - 1 - same).id())
        ++same;
    return same;
}

TranscriptAttachment attachmentOf(
    const model::ChatAttachment &attachment, const TranscriptRowRules &rules)
{
    TranscriptAttachment tile;
    tile.id = attachment.id.toString(QUuid::WithoutBraces);
    tile.displayName = attachment.displayName;
    tile.path = attachment.path;
    tile.kind = model::rawValue(attachment.kind);
    tile.detail = rules.attachmentDetail(attachment);
    return tile;
}

QString kindName(const TranscriptItem &item)
{
    if (item.isGroup())
        return QStringLiteral("group");
    return model::rawValue(item.entry()->kind);
}

} // namespace

TranscriptListModel::TranscriptListModel(engine::AppModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_ownSource(std::make_unique<ThreadEntriesSource>(model))
    , m_source(*m_ownSource)
    , m_rules(std::make_unique<TranscriptRowRules>())
{
    connect(&m_source, &TranscriptEntriesSource::changed, this, &TranscriptListModel::refresh);
    // A row streamed into the shown conversation is that row's insertion or change.
    if (engine::PromptPipeline *pipeline = model.promptPipeline()) {
        const auto row
            = [this, &model](const QUuid &workspaceID, const QUuid &threadID, qsizetype row) {
                  if (model.selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
                      applyRow(model, row);
              };
        connect(pipeline, &engine::PromptPipeline::entryAppended, this, row);
        connect(pipeline, &engine::PromptPipeline::entryChanged, this, row);
    }
    refresh();
}

TranscriptListModel::TranscriptListModel(
    TranscriptEntriesSource &source, std::unique_ptr<TranscriptRowRules> rules, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_rules(rules ? std::move(rules) : std::make_unique<TranscriptRowRules>())
{
    connect(&m_source, &TranscriptEntriesSource::changed, this, &TranscriptListModel::refresh);
    connect(
        &m_source, &TranscriptEntriesSource::tailReplaced, this, &TranscriptListModel::replaceTail);
    refresh();
}

TranscriptListModel::~TranscriptListModel() = default;

void TranscriptListModel::refresh()
{
    const QString key = m_source.conversationKey();
    if (key != m_key) {
        open(key);
        return;
    }
    if (m_loadingEarlier) {
        bool complete = true;
        QList<ChatEntry> entries = m_source.availableEntries(0, &complete);
        // Until the rest can be had the shown entries cannot have changed: any change of
        // the conversation reads it whole first.
        if (!complete)
            return;
        // Read in the background and unchanged at its end: the earlier entries are grouped
        // on the pool, so that a long conversation's rows cost the main thread no more than
        // their insertion. Changed meanwhile (a turn started, say): the change is shown at
        // once, the conversation having been read whole on its way.
        const qsizetype shown = m_entries.size();
        bool unchangedEnd = entries.size() >= shown;
        for (qsizetype i = 1; unchangedEnd && i <= shown; ++i)
            unchangedEnd = entries.at(entries.size() - i) == m_entries.at(shown - i);
        if (unchangedEnd && shown > 0)
            startJoin(std::move(entries));
        else
            joinEarlier(std::move(entries));
        return;
    }
    applyChange(m_source.entries());
}

// A conversation still being read shows its last entries at once, as many as make the
// first screen (a long run of like tool calls is one row, so more are read then).
void TranscriptListModel::open(const QString &key)
{
    qsizetype count = kFirstScreenRows * 2;
    for (;;) {
        bool complete = true;
        QList<ChatEntry> entries = m_source.availableEntries(count, &complete);
        bool enough = complete || entries.size() < count || count >= 64 * kFirstScreenRows;
        if (!enough) {
            m_groupedHere += entries.size();
            enough = model::ToolGrouping::transcriptItems(entries).size() >= kFirstScreenRows;
        }
        if (enough) {
            reset(key, std::move(entries), !complete);
            return;
        }
        count *= 4;
    }
}

void TranscriptListModel::reset(const QString &key, QList<ChatEntry> entries, bool loadingEarlier)
{
    const int before = rowCount();
    const bool wasLoading = m_loadingEarlier;
    beginResetModel();
    ++m_joinGeneration;
    m_joining = false;
    m_key = key;
    m_entries = std::move(entries);
    m_groupedHere += m_entries.size();
    m_items = model::ToolGrouping::transcriptItems(m_entries);
    m_loadingEarlier = loadingEarlier;
    // The views of the old rows may still hold their blocks until they go.
    for (ResponseBlockListModel *blocks : std::as_const(m_blocks))
        blocks->deleteLater();
    m_blocks.clear();
    endResetModel();
    if (before != rowCount())
        Q_EMIT countChanged();
    if (wasLoading != m_loadingEarlier)
        Q_EMIT loadingEarlierChanged();
    Q_EMIT conversationChanged();
    noteTail();
    ownEntriesLater();
}

// The whole conversation, after its last entries were shown alone: the earlier rows go in
// above the shown ones, which stay where they are (a reader at the end stays there, one who
// scrolled up keeps what they read); only the first shown row can change, when a run of
// like tool calls began before it. Changes made meanwhile are then applied as usual.
void TranscriptListModel::joinEarlier(QList<ChatEntry> entries)
{
    qsizetype at = -1;
    if (!m_entries.isEmpty()) {
        const QString &firstShown = m_entries.constFirst().id;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            if (entries.at(i).id == firstShown) {
                at = i;
                break;
            }
        }
    }
    if (at < 0) {
        // Nothing shown, or the shown entries are gone: the conversation is shown anew.
        if (m_entries.isEmpty()) {
            m_loadingEarlier = false;
            Q_EMIT loadingEarlierChanged();
            applyChange(std::move(entries));
        } else {
            reset(m_key, std::move(entries), false);
        }
        return;
    }

    ++m_joinGeneration;
    m_joining = false;
    QList<ChatEntry> joined = entries.first(at);
    joined.append(m_entries);
    m_groupedHere += joined.size();
    QList<TranscriptItem> items = model::ToolGrouping::transcriptItems(joined);
    const qsizetype same = sameRowsAtEnd(m_items, items);
    m_entries = std::move(joined);
    insertEarlierRows(std::move(items), same);
    applyChange(std::move(entries));
}

// The rows of the whole conversation in place of the shown ones, of which the last `same`
// stay as they are.
void TranscriptListModel::insertEarlierRows(QList<TranscriptItem> items, qsizetype same)
{
    const qsizetype replaced = m_items.size() - same;
    const qsizetype added = items.size() - same;
    const int countBefore = rowCount();
    if (replaced > 0) {
        beginRemoveRows({}, 0, int(replaced - 1));
        m_items.remove(0, replaced);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, int(added - 1));
        m_items = std::move(items);
        endInsertRows();
    }
    m_loadingEarlier = false;
    if (countBefore != rowCount())
        Q_EMIT countChanged();
    Q_EMIT loadingEarlierChanged();
}

// The whole conversation ends with the shown entries: its rows are made on the pool, and
// only inserting them is left for this thread.
void TranscriptListModel::startJoin(QList<ChatEntry> entries)
{
    if (m_joining)
        return; // the running join reads the source again when it is done
    m_joining = true;
    const quint64 generation = ++m_joinGeneration;
    QPointer<TranscriptListModel> self(this);
    model::storedlist::readingPool().start(
        [self, generation, entries = std::move(entries), shown = m_items]() mutable {
            QList<TranscriptItem> items = model::ToolGrouping::transcriptItems(entries);
            const qsizetype same = sameRowsAtEnd(shown, items);
            shown = {};
            platform::postToMain([self, generation, entries = std::move(entries),
                                     items = std::move(items), same]() mutable {
                if (self)
                    self->finishJoin(generation, std::move(entries), std::move(items), same);
            });
        });
}

void TranscriptListModel::finishJoin(
    quint64 generation, QList<ChatEntry> entries, QList<TranscriptItem> items, qsizetype same)
{
    if (generation != m_joinGeneration || !m_loadingEarlier)
        return; // joined or reset meanwhile
    m_joining = false;
    // The shown entries are the end of `entries` (equal values), so the whole conversation
    // takes their place; what changed since the join began is applied as usual.
    m_entries = std::move(entries);
    insertEarlierRows(std::move(items), same);
    applyChange(m_source.entries());
    ownEntriesLater();
}

void TranscriptListModel::applyChange(QList<ChatEntry> entries)
{
    // The first entry that differs, found from the end: everything before the last equal
    // position is taken as unchanged.
    const qsizetype common = std::min(m_entries.size(), entries.size());
    qsizetype firstChanged = common;
    if (m_entries.size() == entries.size()) {
        for (qsizetype i = common - 1; i >= 0; --i) {
            if (m_entries.at(i) == entries.at(i))
                break;
            firstChanged = i;
        }
    } else {
        for (qsizetype i = common - 1; i >= 0; --i) {
            if (m_entries.at(i) == entries.at(i))
                break;
            firstChanged = i;
        }
    }
    if (firstChanged == entries.size() && entries.size() == m_entries.size())
        return;

    const qsizetype oldEntryCount = m_entries.size();
    if (m_entries.isDetached()) {
        // Rows of this list's own (read on the pool, joined): only the changed end is
        // copied in. Taking `entries` instead would share the conversation's rows with the
        // model, whose next streamed chunk would then copy every one of them.
        m_entries.resize(firstChanged);
        m_entries.append(entries.sliced(firstChanged));
    } else {
        m_entries = std::move(entries);
    }
    applyItems(oldEntryCount, firstChanged);
    ownEntriesLater();
}

namespace {
// Shorter conversations are copied at once by the first change of a shared row, at little
// cost.
constexpr qsizetype kOwnedRowsMinimum = 64;
} // namespace

// Entries shared with the conversation's owner (the model's own list, read whole) would be
// copied whole, on this thread, by the owner's next change of any row: a streamed chunk
// into a long conversation just opened took milliseconds so. A copy made on the pool takes
// their place instead, while nothing has changed them, and the owner's rows are its own
// again.
void TranscriptListModel::ownEntriesLater()
{
    if (m_entries.size() < kOwnedRowsMinimum || m_entries.isDetached()
        || m_entries.constData() == m_owning)
        return;
    m_owning = m_entries.constData();
    QPointer<TranscriptListModel> self(this);
    model::storedlist::readingPool().start([self, shared = m_entries]() mutable {
        // Entry by entry, into a list of its own.
        QList<ChatEntry> own(shared.cbegin(), shared.cend());
        platform::postToMain([self, shared = std::move(shared), own = std::move(own)]() mutable {
            if (self)
                self->takeOwnEntries(shared, std::move(own));
        });
    });
}

void TranscriptListModel::takeOwnEntries(const QList<ChatEntry> &shared, QList<ChatEntry> own)
{
    if (m_owning == shared.constData())
        m_owning = nullptr;
    // Still the rows that were copied: shared meanwhile, so unchanged.
    if (m_entries.constData() == shared.constData() && m_entries.size() == shared.size())
        m_entries = std::move(own);
}

void TranscriptListModel::applyRow(const engine::AppModel &model, qsizetype row)
{
    const auto key = model.selectedKey();
    const auto *thread = key
        ? engine::lookup::findThread(model.workspaces(), key->workspaceID, key->threadID)
        : nullptr;
    // Rows shown as they were when the conversation was read, not yet joined, or another
    // conversation: the list is brought up to date the usual way.
    if (!thread || m_loadingEarlier || m_source.conversationKey() != m_key || row < 0
        || row > m_entries.size()
        || thread->entries.size() != m_entries.size() + (row == m_entries.size())) {
        refresh();
        return;
    }
    const model::ChatEntry &entry = thread->entries.at(row);
    const qsizetype oldEntryCount = m_entries.size();
    if (row == m_entries.size())
        m_entries.append(entry);
    else if (m_entries.at(row) == entry)
        return;
    else
        m_entries[row] = entry;
    applyItems(oldEntryCount, row);
}

void TranscriptListModel::replaceTail(qsizetype keep, const QList<ChatEntry> &tail)
{
    if (m_source.conversationKey() != m_key) {
        refresh();
        return;
    }
    keep = std::clamp<qsizetype>(keep, 0, m_entries.size());
    // Entries of the new tail that equal the old ones at their places change nothing.
    qsizetype firstChanged = keep;
    while (firstChanged - keep < tail.size() && firstChanged < m_entries.size()
        && m_entries.at(firstChanged) == tail.at(firstChanged - keep))
        ++firstChanged;
    if (firstChanged - keep == tail.size() && keep + tail.size() == m_entries.size())
        return;
    const qsizetype oldEntryCount = m_entries.size();
    m_entries.resize(keep);
    m_entries.append(tail);
    applyItems(oldEntryCount, firstChanged);
}

void TranscriptListModel::applyItems(qsizetype oldEntryCount, qsizetype firstChanged)
{
    m_groupedHere += m_entries.size() - std::min(firstChanged, m_entries.size());
    auto change
        = model::ToolGrouping::changedItems(m_items, oldEntryCount, m_entries, firstChanged);
    const qsizetype first = change.firstItem;
    const qsizetype oldEnd = m_items.size();
    const qsizetype newEnd = first + change.items.size();
    const int countBefore = rowCount();

    // Rows present before and after: changed in place when they keep their identity,
    // replaced when they become something else (a tool call folded into a group).
    const qsizetype overlapEnd = std::min(oldEnd, newEnd);
    for (qsizetype row = first; row < overlapEnd; ++row) {
        TranscriptItem &replacement = change.items[row - first];
        if (m_items.at(row).id() == replacement.id()) {
            if (!(m_items.at(row) == replacement)) {
                const QList<int> roles = changedRoles(m_items.at(row), replacement);
                m_items[row] = std::move(replacement);
                updateBlocks(m_items.at(row));
                const QModelIndex index = this->index(int(row));
                Q_EMIT dataChanged(index, index, roles);
            }
        } else {
            updateBlocks(replacement);
            beginRemoveRows({}, int(row), int(row));
            m_items.removeAt(row);
            endRemoveRows();
            beginInsertRows({}, int(row), int(row));
            m_items.insert(row, std::move(replacement));
            endInsertRows();
        }
    }
    if (newEnd > oldEnd) {
        beginInsertRows({}, int(oldEnd), int(newEnd - 1));
        for (qsizetype row = oldEnd; row < newEnd; ++row)
            m_items.append(std::move(change.items[row - first]));
        endInsertRows();
    } else if (newEnd < oldEnd) {
        beginRemoveRows({}, int(newEnd), int(oldEnd - 1));
        m_items.remove(newEnd, oldEnd - newEnd);
        endRemoveRows();
    }
    if (countBefore != rowCount())
        Q_EMIT countChanged();
    noteTail();
}

void TranscriptListModel::noteTail()
{
    const qsizetype count = m_entries.size();
    const QString id = count ? m_entries.constLast().id : QString();
    const QString text = count ? m_entries.constLast().text : QString();
    if (count == m_tailCount && id == m_tailID && text == m_tailText)
        return;
    m_tailCount = count;
    m_tailID = id;
    m_tailText = text;
    Q_EMIT tailChanged();
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int TranscriptListModel::rowOfEntry(const QString &entryID) const
{
    for (qsizetype row = m_items.size() - 1; row >= 0; --row) {
        const TranscriptItem &item = m_items.at(row);
        if (!item.isGroup() && item.entry()->id == entryID)
            return int(row);
    }
    return -1;
}

// The answer's blocks: its block model, made when the row is first shown and brought up to
// date with the entry's text.
ResponseBlockListModel *TranscriptListModel::blockModel(const ChatEntry &entry) const
{
    ResponseBlockListModel *&blocks = m_blocks[entry.id];
    if (!blocks) {
        blocks = new ResponseBlockListModel(const_cast<TranscriptListModel *>(this));
        QQmlEngine::setObjectOwnership(blocks, QQmlEngine::CppOwnership);
    }
    if (blocks->setText(entry.text))
        ++m_parseCount;
    return blocks;
}

// An answer whose blocks are shown reads its new text before its row announces the change,
// so that the view's blocks change by their own rows.
void TranscriptListModel::updateBlocks(const TranscriptItem &item)
{
    const ChatEntry *entry = item.entry();
    if (entry && entry->kind == ChatEntryKind::assistant && m_blocks.contains(entry->id)
        && entry->text.size() <= kLongestDocument)
        blockModel(*entry);
}

QStringList TranscriptListModel::piecesOf(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + kPieceLength, text.size());
        qsizetype next = end;
        if (end < text.size()) {
            const QStringView window = QStringView(text).sliced(start, end - start);
            const qsizetype half = window.size() / 2;
            if (const qsizetype line = window.lastIndexOf(u'\n'); line >= half) {
                end = start + line;
                next = end + 1;
            } else if (const qsizetype space = window.lastIndexOf(u' '); space >= half) {
                end = next = start + space + 1;
            } else if (text.at(end - 1).isHighSurrogate()) {
                end = next = end - 1;
            }
        }
        pieces.append(text.sliced(start, end - start));
        start = next;
    }
    return pieces;
}

// Made once per text of an entry: a long streamed entry is cut again only as it grows.
QStringList TranscriptListModel::cachedPieces(const ChatEntry &entry) const
{
    if (!isPieced(entry)) {
        m_pieces.remove(entry.id);
        return {};
    }
    CachedPieces &cached = m_pieces[entry.id];
    if (cached.text.size() != entry.text.size() || cached.text != entry.text) {
        cached.pieces = piecesOf(entry.text);
        cached.text = entry.text;
    }
    return cached.pieces;
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    return value(m_items.at(index.row()), role);
}

bool TranscriptListModel::isPieced(const ChatEntry &entry)
{
    return entry.kind == ChatEntryKind::assistant ? entry.text.size() > kLongestDocument
                                                  : entry.text.size() > kPieceLength;
}

// The roles whose values differ between two states of one row. A view's delegate sets
// every role it is told of again, and each text it sets is a copy its script engine keeps
// until a collection: a streamed chunk that announced every role would hand over the whole
// answer several times over, where only its text and what follows from it changed.
QList<int> TranscriptListModel::changedRoles(
    const TranscriptItem &before, const TranscriptItem &after) const
{
    if (before.isGroup() || after.isGroup())
        return {}; // a group's members are many values; every role, as before
    const ChatEntry &was = *before.entry();
    const ChatEntry &is = *after.entry();
    // A role's values are made and compared only where a field they are made from differs:
    // a streamed chunk changes the text alone, and making every role's value twice (names,
    // icons, colours, the attachments' list) cost the chunk more than the rest of the row.
    // The tool's title is the rules' own reading of the whole entry, and is always compared.
    const auto mayDiffer = [&](int role) {
        switch (role) {
        case ItemIDRole:
        case EntryIDRole:
            return was.id != is.id;
        case KindRole:
            return was.kind != is.kind;
        case TextRole:
            return was.text != is.text;
        case ProviderBadgeRole:
        case ProviderNameRole:
            return was.provider != is.provider;
        case AttachmentsRole:
            return was.attachments != is.attachments;
        case StatusIconRole:
        case StatusColorRole:
        case StatusWordRole:
            return was.status != is.status;
        case GroupCountRole:
            return false; // one entry on each side
        default:
            return true;
        }
    };
    QList<int> roles;
    for (const int role : { ItemIDRole, KindRole, EntryIDRole, TextRole, ProviderBadgeRole,
             ProviderNameRole, AttachmentsRole, ToolTitleRole, StatusIconRole, StatusColorRole,
             StatusWordRole, GroupCountRole }) {
        if (mayDiffer(role) && value(before, role) != value(after, role))
            roles.append(role);
    }
    if (roles.contains(TextRole))
        roles.append(EntryTextRole);
    // An answer's block model is its entry's own and stays the same object as its text
    // grows; the role changes only when the answer starts or stops being drawn by blocks.
    const auto drawnByBlocks = [](const ChatEntry &entry) {
        return entry.kind == ChatEntryKind::assistant && entry.text.size() <= kLongestDocument;
    };
    if (drawnByBlocks(was) != drawnByBlocks(is))
        roles.append(BlocksRole);
    if ((was.kind != is.kind || was.text != is.text) && (isPieced(was) || isPieced(is)))
        roles.append(PiecesRole);
    return roles;
}

QVariant TranscriptListModel::value(const TranscriptItem &item, int role) const
{
    const ChatEntry *entry = item.entry();
    const model::ToolEntryGroup *group = item.group();
    switch (role) {
    case ItemIDRole:
        return item.id();
    case KindRole:
        return kindName(item);
    case EntryIDRole:
        return entry ? entry->id : QString();
    case TextRole:
        return entry ? entry->text : QString();
    case EntryTextRole:
        return QVariant::fromValue(TranscriptText { entry ? entry->text : QString() });
    case BlocksRole:
        if (entry && entry->kind == ChatEntryKind::assistant
            && entry->text.size() <= kLongestDocument)
            return QVariant::fromValue(blockModel(*entry));
        return QVariant::fromValue<ResponseBlockListModel *>(nullptr);
    case PiecesRole:
        return entry ? cachedPieces(*entry) : QStringList();
    case ProviderBadgeRole:
        return entry && entry->provider
            ? model::ProviderRegistry::descriptor(*entry->provider).systemImage
            : QStringLiteral("sparkles");
    case ProviderNameRole:
        return entry && entry->provider
            ? model::ProviderRegistry::descriptor(*entry->provider).shortLabel
            : m_rules->unnamedProviderName();
    case AttachmentsRole: {
        QList<TranscriptAttachment> list;
        if (entry) {
            for (const auto &attachment : entry->attachments)
                list.append(attachmentOf(attachment, *m_rules));
        }
        return QVariant::fromValue(list);
    }
    case ToolTitleRole:
        if (group)
            return model::ToolGrouping::displayTitle(
                group->entries.isEmpty() ? nullptr : &group->entries.constFirst());
        return entry ? m_rules->toolTitle(*entry) : QString();
    case StatusIconRole:
        return group ? ToolStatusDisplay::icon(group->status())
                     : m_rules->toolStatusIcon(entry->status);
    case StatusColorRole:
        return group ? ToolStatusDisplay::color(group->status())
                     : m_rules->toolStatusColor(entry->status);
    case StatusWordRole:
        return group ? ToolStatusDisplay::word(group->status())
                     : m_rules->toolStatusWord(entry->status);
    case GroupCountRole:
        return group ? int(group->entries.size()) : 1;
    case GroupEntriesRole: {
        QList<ToolGroupMember> list;
        if (group) {
            int position = 0;
            for (const ChatEntry &member : group->entries) {
                ToolGroupMember call;
                call.index = ++position;
                call.entryID = member.id;
                call.icon = ToolStatusDisplay::icon(member.status);
                call.color = ToolStatusDisplay::color(member.status);
                call.summary = model::ToolGrouping::summary(member);
                call.statusWord = ToolStatusDisplay::word(member.status);
                call.pieces = cachedPieces(member);
                call.text = call.pieces.isEmpty() ? member.text : QString();
                list.append(call);
            }
        }
        return QVariant::fromValue(list);
    }
    }
    return {};
}

QHash<int, QByteArray> TranscriptListModel::roleNames() const
{
    return {
        { ItemIDRole, "itemID" },
        { KindRole, "kind" },
        { EntryIDRole, "entryID" },
        { TextRole, "text" },
        { BlocksRole, "blocks" },
        { ProviderBadgeRole, "providerBadge" },
        { ProviderNameRole, "providerName" },
        { AttachmentsRole, "attachments" },
        { ToolTitleRole, "toolTitle" },
        { StatusIconRole, "statusIcon" },
        { StatusColorRole, "statusColor" },
        { StatusWordRole, "statusWord" },
        { GroupCountRole, "groupCount" },
        { GroupEntriesRole, "groupEntries" },
        { PiecesRole, "pieces" },
        { EntryTextRole, "entryText" },
    };
}

} // namespace kestrove::ui::transcript
