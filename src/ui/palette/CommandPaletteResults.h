#pragma once

#include "ui/common/SearchFolding.h"
#include "ui/palette/CommandPaletteSearch.h"
#include "ui/palette/CommandPaletteTypes.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::remote {
class MacRemoteModel;
}
namespace kestrove::platform {
class MessageSpeechController;
}

namespace kestrove::ui::common {
class WindowPanels;
} // namespace kestrove::ui::common

namespace kestrove::ui::palette {

class CommandPaletteCommands;

// The palette's rows for the current query and the models' state, with the highlighted
// row. Rebuilt when the query or a model changes, at most once per turn of the event loop
// (the operations that read the rows rebuild first when a change is pending).
class CommandPaletteResults : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_MOC_INCLUDE("ui/common/WindowPanels.h")
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    // The window's panels, which the palette closes when it runs a row or is dismissed.
    Q_PROPERTY(kestrove::ui::common::WindowPanels *panels READ panels WRITE setPanels NOTIFY
            panelsChanged FINAL)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    Q_PROPERTY(QString selectedResultID READ selectedResultID NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(QString paletteShortcut READ paletteShortcut CONSTANT FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CategoryRole,
        TitleRole,
        DetailRole,
        IconRole,
        ProviderRole,
        ShortcutRole,
        AccentRole,
        EnabledRole,
        SelectedRole,
        HeaderRole,
        FirstRole,
    };

    static constexpr int kSearchLimit = 48;
    static constexpr int kRecentLimit = 8;
    static constexpr int kRemoteRecentLimit = 4;
    // What folds of stored transcripts may keep in all: past it a conversation keeps only
    // the hits that the list could show.
    static constexpr qsizetype kFoldBudget = 64 * 1024 * 1024;

    explicit CommandPaletteResults(QObject *parent = nullptr);
    ~CommandPaletteResults() override;

    // For code that holds the models itself (tests, benchmarks).
    void setModels(engine::AppModel *model, kestrove::remote::MacRemoteModel *remote);
    void setSpeech(platform::MessageSpeechController *speech);
    void setPanels(common::WindowPanels *panels);

    engine::AppModel *model() const;
    void setModel(engine::AppModel *model);
    kestrove::remote::MacRemoteModel *remote() const;
    void setRemote(kestrove::remote::MacRemoteModel *remote);
    common::WindowPanels *panels() const;
    bool active() const { return m_active; }
    void setActive(bool active);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString selectedResultID() const { return m_selectedResultID; }
    int selectedIndex() const;
    int count() const { return int(m_rows.size()); }
    // The key that opens the palette, as its binding shows it.
    static QString paletteShortcut();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows as they stand (rebuilt first when a change is pending).
    const QList<CommandPaletteResult> &results();
    // Conversations still being folded on the palette's threads (their hits are not listed
    // yet).
    qsizetype foldsWaiting() const { return m_folding.backgroundFoldsWaiting(); }
    // The conversations are still being listed ahead of the first search.
    bool listingAhead() const { return m_listAhead.isActive(); }
    // The rows hold every hit of the query: nothing is being folded, searched or joined.
    bool searchSettled() const;
    QList<CommandPaletteAction> actions() const;
    QList<CommandPaletteResult> commandResults() const;
    QList<CommandPaletteResult> recentResults() const;
    QList<CommandPaletteResult> remoteRecentResults() const;
    QList<CommandPaletteResult> searchResults();
    QList<CommandPaletteResult> remoteSearchResults();

    // The sheet came into view: empty query, first enabled row selected.
    Q_INVOKABLE void appear();
    // -1 up, +1 down; never wraps, never lands on a disabled row.
    Q_INVOKABLE void moveSelection(int direction);
    // The pointer entered a row: enabled rows take the highlight.
    Q_INVOKABLE void hover(const QString &id);
    Q_INVOKABLE void runSelectedResult();
    Q_INVOKABLE void runResult(const QString &id);
    Q_INVOKABLE void dismiss();
    // Rebuilds now when a change is pending.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void modelChanged();
    void remoteChanged();
    void panelsChanged();
    void activeChanged();
    void queryChanged();
    void selectionChanged();
    void countChanged();
    // "Open project…" was run: the shell shows its folder chooser.
    void chooseProjectRequested();

private:
    void scheduleRefresh();
    // Takes conversations folded in the background into the shown search, a batch at a
    // time.
    void joinFolds();
    // The kept search when it is still the query's over the model's current list.
    bool searchCurrent() const;
    void rebuild();
    QList<CommandPaletteResult> assemble();
    void select(const QString &id);
    void selectFirstEnabled();
    void run(const CommandPaletteResult &row);
    std::unique_ptr<CommandPaletteCommands> commands() const;

    QPointer<engine::AppModel> m_model;
    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QPointer<common::WindowPanels> m_panels;
    platform::MessageSpeechController *m_speech = nullptr;
    // Connects to the sources' changes while the palette is open, and to nothing otherwise.
    void followSources(bool follow);
    QList<QMetaObject::Connection> m_connections;
    QList<CommandPaletteResult> m_rows;
    QString m_query;
    QString m_selectedResultID;
    bool m_active = true;
    bool m_dirty = true;
    bool m_refreshPosted = false;
    bool m_selectFirstAfterRebuild = false;
    SearchFolding m_folding;
    std::unique_ptr<CommandPaletteSearch::LocalSearch> m_search;
    // The last rebuild searched every conversation anew (and the unused folds can go).
    bool m_searchedAll = false;
    // Folds the conversations a search skipped, a few per event-loop turn while shown.
    QTimer m_foldAhead;
    // Lists the conversations for the search a few milliseconds per turn once shown, so
    // that the first keystroke finds them listed; where it goes on.
    QTimer m_listAhead;
    qsizetype m_listedUpTo = 0;
    void startListingAhead();
    // Conversations folded in the background join the shown results at this pace, in
    // batches of a few milliseconds.
    QTimer m_foldsArrived;
    QTimer m_scansArrived;
};

} // namespace kestrove::ui::palette
