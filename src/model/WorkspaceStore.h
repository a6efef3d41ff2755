#pragma once

#include "model/ChatEntryList.h"
#include "model/StoredListReader.h"
#include "model/Workspace.h"
#include "model/WorkspaceJournal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QUuid>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kestrove::platform {
class MappedFile;
class UserDefaults;
} // namespace kestrove::platform

namespace kestrove::model {

class StoredListReadAhead; // what WorkspaceStore::readAhead() starts

// Keeps the whole workspace list, transcripts included, as one compact JSON document in
// the user defaults under "savedWorkspaces.v1". The General workspace (conversations that
// belong to no project) is always the first workspace of a loaded list.
//
// Saving is built for a caller that saves often from the main thread:
//  - save(list) encodes and writes on the calling thread;
//  - saveInBackground(list) only copies the list (implicitly shared: a reference count)
//    and hands it to a writer thread, which encodes and writes it; snapshots that arrive
//    while one is being written collapse to the newest, and writes keep their order;
//    a long transcript the writer already holds is handed over as the rows changed since
//    (ChatEntryList::handed()), so that the writer never shares the buffer the caller goes
//    on changing, and the caller's next change never copies the whole transcript;
//  - encode(list) may run on any thread and saveEncoded(bytes) writes from any thread,
//    for callers that schedule their own work.
//
// A background save does not rewrite the whole list: it appends what changed since the
// last save (the changed threads, each transcript after the entries it kept) to a
// journal beside the list, "savedWorkspaces.v1.journal", and waits until that is on
// disk. The journal is folded into the list (one whole write, then the journal is
// emptied) when nothing runs any more after a run was journaled (a turn ended), once it
// has grown past a share of the list and a minute has passed since the last whole write,
// on save(), and when the store goes away if the list is small or the journal has grown
// past that share. load() replays it over the list and the next
// saves append to it; a tail that is not a whole record is cut off there, and a damaged
// record or one that does not decode is passed over, the journal as it was being kept
// aside ("<name>.corrupt-<time>"). A save that finds no room on the disk for its record
// writes nothing more; the next one appends what changed since the last record.
//
// Nothing the user had is dropped by a save: workspaces whose folder was missing at
// load() are held back from the loaded list but written with every save, and a stored
// list that does not decode is moved aside before anything is written over it.
class WorkspaceStore
{
public:
    static constexpr char kStorageKey[] = "savedWorkspaces.v1";
    static constexpr char kJournalKey[] = "savedWorkspaces.v1.journal";

    explicit WorkspaceStore(platform::UserDefaults &defaults);
    // Writes a pending background save, stops the writer and folds the journal into the
    // list when that is cheap or due (see above).
    ~WorkspaceStore();
    WorkspaceStore(const WorkspaceStore &) = delete;
    WorkspaceStore &operator=(const WorkspaceStore &) = delete;

    // <data folder>/General Chats, standardized; computed anew on every call and not
    // created here.
    static QString generalWorkspacePath();

    // Reads the stored list and repairs it: workspaces whose folder is missing are held
    // back, the General workspace is moved to the front (or created with one thread
    // "New chat"), and a repaired result is handed to the background writer.
    //
    // The stored file is mapped and each thread's transcript is left as its bytes in it,
    // decoded the first time it is read (ChatEntryList); nothing else waits on them. A
    // transcript that does not decode reads as empty with an error, keeps its bytes in
    // every save, and has the stored list kept aside before it is first written over.
    //
    // `settle`, when given, is shown each thread of the loaded list (not those of the
    // held-back workspaces) and gives the thread to load in its place when it is to change
    // (runs the last quit cut off, say). The change is made before the list is shared with
    // the store's own copy, so that no record is copied for it; the store still knows the
    // thread as stored, and the caller's next save writes the change.
    //
    // `ahead`, when given, is the list as readAhead() read it: taken when the list and its
    // index are still the files it read, and read anew otherwise.
    using Settle = std::function<std::optional<ChatThread>(const ChatThread &)>;
    QList<Workspace> load(
        const Settle &settle = {}, const std::shared_ptr<StoredListReadAhead> &ahead = {});
    // Starts reading and decoding the stored list of `defaults` on a thread of its own, for
    // a load() to come: a caller with other work first (the program loading its window's
    // views) does not wait for it. Nothing is written; the journal is read by load().
    static std::shared_ptr<StoredListReadAhead> readAhead(const platform::UserDefaults &defaults);
    // The heap that loading the stored list of `defaults` takes on the thread that loads it,
    // with what the window makes of it, beyond what a start without one takes (an estimate
    // from the list's size, for platform::warmHeap()); 0 without a stored list.
    static std::size_t loadHeapBytes(const platform::UserDefaults &defaults);

    // Writes the whole list and empties the journal. Supersedes any background save not
    // yet written.
    bool save(const QList<Workspace> &workspaces);
    void saveInBackground(const QList<Workspace> &workspaces);
    // A small setting written by the same writer thread, so that the main thread never
    // waits for its file to reach the disk: a value still waiting is replaced by a newer
    // one of the same key (the last one wins), none removes the key. Everything handed in
    // is written before the store goes.
    void setValueInBackground(const QString &key, const std::optional<QJsonValue> &value);
    // Blocks until every background save and setting handed in so far has been written.
    void flush();
    // While held, what is handed to the background waits and the writer's thread is not
    // started: a program starting up holds it until its window is on screen, so that no disk
    // write (a first start's list, an index) competes with opening it. Nothing is lost
    // meanwhile: the files on disk stay as they were, and flush() and the store's end
    // release it first.
    void holdWriter();
    void releaseWriter();

    // The stored form of `workspaces` plus the held-back workspaces. Any thread.
    QByteArray encode(const QList<Workspace> &workspaces) const;
    // Writes an encoded list, superseding any background save not yet written. Any thread;
    // writes are serialised. False when nothing was written (a write error, or a stored
    // list that did not decode could not be kept aside).
    bool saveEncoded(const QByteArray &bytes);

    // The compact JSON array of `workspaces`, nothing added. Any thread. Transcripts that
    // are still their stored bytes are copied, not encoded.
    static QByteArray encodeList(const QList<Workspace> &workspaces);
    // The same into `buffer` (emptied, its allocation kept), reserving at least `reserve`.
    static QByteArray encodeList(
        const QList<Workspace> &workspaces, QByteArray &&buffer, qsizetype reserve);
    // Decodes a whole stored list; one failing record fails it.
    static std::optional<QList<Workspace>> decodeList(
        const QByteArray &bytes, QString *error = nullptr);

    // What the saves have written so far, for measurements.
    struct WriteCounts
    {
        qint64 journalRecords = 0;
        qint64 journalBytes = 0;
        qint64 wholeWrites = 0;
        qint64 wholeBytes = 0;
    };
    WriteCounts writeCounts() const;

    // A stored list the last load() could not decode as a whole: the path it was kept under
    // (empty when moving it failed; then nothing is written over it and no save succeeds)
    // and why it did not decode.
    struct UnreadableList
    {
        QString keptAs;
        QString error;
    };
    std::optional<UnreadableList> unreadableList() const;

    // Workspaces kept in storage but left out of load() because their folder was missing.
    QList<Workspace> heldBack() const;
    // The held-back workspace for `path` (compared standardized), no longer held back:
    // the caller has the folder again and puts the workspace back in its list.
    std::optional<Workspace> takeHeldBack(const QString &path);

    // Test hook: the points of a whole write at which a test kills the writing process.
    enum class WriteStep {
        listPartlyWritten, // the first piece is in the temporary file
        listWritten, // the temporary file is whole, not yet in place
        listReplaced, // the list is in place, its index not yet written
        indexWritten, // the index is written, the journal not yet emptied
    };
    static void setWriteStepHook(std::function<void(WriteStep)> hook);

private:
    void writerLoop();
    // Keeps a list with an unreadable transcript aside before its first rewrite; false when
    // nothing may be written.
    bool readyForWholeWrite();
    // Writes `all` whole, in pieces, and the index beside it.
    bool writeWhole(const QList<Workspace> &all);
    void startWriter(); // with m_mutex held
    bool hasBackgroundWork() const; // with m_mutex held
    bool writeEncoded(const QByteArray &bytes);
    // Where a thread lies in a list: its workspace's index and its own.
    using KeptPlaces = QHash<QUuid, std::pair<qsizetype, qsizetype>>;
    // A snapshot on its way to the writer: the caller's list, where each thread named in
    // `keptRows` holds only the rows after the ones it keeps of the writer's last state.
    struct Handover
    {
        QList<Workspace> workspaces;
        QHash<QUuid, qsizetype> keptRows;
    };
    // With m_writeMutex held: journals `all` (the caller's list with the held-back
    // workspaces, its threads in `keptRows` as their changed rows) and folds the journal
    // into the list when that is due or `whole`.
    bool writeSnapshot(QList<Workspace> all, const QHash<QUuid, qsizetype> &keptRows, bool whole);
    // On the writer thread: the long transcripts of `all` handed over whole (not named in
    // `keptRows`) get rows of their own, no longer shared with the caller's list.
    static void takeOwnRows(QList<Workspace> &all, const QHash<QUuid, qsizetype> &keptRows);
    // With m_writeMutex held: the threads in `keptRows` made whole again from m_handed,
    // where `places` finds each (workspace and thread index).
    void restoreKeptRows(
        QList<Workspace> &all, const QHash<QUuid, qsizetype> &keptRows, const KeptPlaces &places);
    // With m_writeMutex held: the state the list and the journal hold, or none.
    const QList<Workspace> *journaledState() const;
    QList<Workspace> withHeldBack(const QList<Workspace> &workspaces) const;
    QByteArray encode(
        const QList<Workspace> &workspaces, QByteArray &&buffer, qsizetype reserve) const;

    platform::UserDefaults &m_defaults;
    mutable QMutex m_mutex; // guards everything below
    QList<Workspace> m_heldBack;
    std::shared_ptr<StoredListState> m_loaded; // of the last load()
    qsizetype m_lastSize = 0; // of the last stored list, read or written
    // The loaded list and where its transcripts lie, to index on the writer thread.
    struct PendingIndex
    {
        std::shared_ptr<const platform::MappedFile> file;
        std::vector<storedlist::EntriesSpan> spans;
    };
    std::optional<PendingIndex> m_pendingIndex;
    bool m_writesBlocked = false;
    std::optional<UnreadableList> m_unreadable; // of the last load()
    QList<Handover> m_pending; // in order; a whole snapshot supersedes those before it
    QList<std::pair<QString, std::optional<QJsonValue>>> m_pendingValues; // by key, oldest first
    bool m_writing = false;
    bool m_writerHeld = false;
    bool m_stopping = false;
    QWaitCondition m_work;
    QWaitCondition m_idle;
    std::thread m_writer; // started with the first background save
    mutable QMutex m_writeMutex; // serialises the writes themselves and guards what follows
    WorkspaceJournal m_journal;
    // The state the list and the journal hold together; none when unknown (no list was
    // read, the journal could not be emptied after a whole write), and the next save then
    // writes the whole list. A failed write leaves it as it was.
    std::optional<QList<Workspace>> m_journaled;
    // The last state handed to the writer, made whole; when it is also the state
    // journaled (the usual case) m_journaled is left empty and this flag set, so that the
    // writer holds each transcript once and changes its own copy in place.
    std::optional<QList<Workspace>> m_handed;
    bool m_journaledIsHanded = false;
    // The threads load() settled, as stored, by their place in m_handed, until the next
    // snapshot replaces it: a journal record compares them as stored, and where m_handed
    // itself must hold what is stored (kept as the journal's state, folded at the end)
    // they are put back there.
    struct Settled
    {
        qsizetype workspace;
        qsizetype thread;
        ChatThread stored;
    };
    QList<Settled> m_settled;
    void restoreSettled(); // with m_writeMutex held
    bool m_journaledRunning = false; // a run was active in the last journaled state
    // The calling thread's side of the handovers: under which mark each long transcript
    // was last handed, so that its next handover may carry only its changed rows.
    QHash<QUuid, quint64> m_handedMarks;
    quint64 m_lastMark = 0;
    std::atomic<bool> m_handedLost { false }; // the writer's state is unknown: hand all
    QElapsedTimer m_sinceWholeWrite;
    WriteCounts m_counts;
};

} // namespace kestrove::model
