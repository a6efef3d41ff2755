#pragma once

#include <QAbstractListModel>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// The in-app chooser's list: one folder's entries, folders first, each group in the
// file browser's order, with a multiple selection. One chooser picks files and folders
// together, or images only; the project chooser lists folders only and picks one (the
// selected folder, else the folder shown). Main thread only.
class FolderListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged FINAL)
    Q_PROPERTY(bool imagesOnly READ imagesOnly WRITE setImagesOnly NOTIFY folderChanged FINAL)
    // Folders are entered but never chosen.
    Q_PROPERTY(bool filesOnly READ filesOnly WRITE setFilesOnly NOTIFY folderChanged FINAL)
    Q_PROPERTY(bool foldersOnly READ foldersOnly WRITE setFoldersOnly NOTIFY folderChanged FINAL)
    // One entry at most is chosen: choosing another gives up the one before (always so for
    // folders).
    Q_PROPERTY(bool singleSelection MEMBER m_singleSelection NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged FINAL)
public:
    enum Role { NameRole = Qt::UserRole + 1, PathRole, IsFolderRole, SelectedRole, SelectableRole };

    explicit FolderListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    bool imagesOnly() const { return m_imagesOnly; }
    void setImagesOnly(bool imagesOnly);
    bool filesOnly() const { return m_filesOnly; }
    void setFilesOnly(bool filesOnly);
    bool foldersOnly() const { return m_foldersOnly; }
    void setFoldersOnly(bool foldersOnly);
    int selectedCount() const { return int(m_selected.size()); }

    // The user's pictures folder (the photo chooser starts there).
    Q_INVOKABLE static QString picturesFolder();
    Q_INVOKABLE void up();
    // Enters a folder row.
    Q_INVOKABLE void enter(int row);
    Q_INVOKABLE void toggle(int row);
    // Return on a row: a folder opens (unless it is the chosen folder of a folders-only
    // chooser) and a file is selected. True when the chooser is then to be accepted.
    Q_INVOKABLE bool activate(int row);
    // The chosen paths, in list order.
    Q_INVOKABLE QStringList selectedPaths() const;
    Q_INVOKABLE void clearSelection();
    // The folder the project chooser opens: the selected folder, else the folder at
    // `cursorRow` (the row the keys moved the list's cursor to, as a desktop's folder
    // chooser opens the folder its cursor is on), else the one shown.
    Q_INVOKABLE QString chosenFolder(int cursorRow = -1) const;
    // The row of the entry at `path`, or -1.
    Q_INVOKABLE int rowOf(const QString &path) const;
    // Typing a name's first letters: the first row from `from` on, going round to the top,
    // whose name starts with `prefix` (case aside), or -1.
    Q_INVOKABLE int rowStartingWith(const QString &prefix, int from) const;
    // The keys moved the list's cursor to `row`. A chooser of one file takes it, as a desktop
    // list's selection follows its cursor, and gives up its choice on a row it cannot take
    // (a folder, which Return enters). A chooser of many leaves choosing to Space, and the
    // project chooser to Space and Return, so that Return still enters the folder the cursor
    // is on.
    Q_INVOKABLE void follow(int row);
    // Makes a folder of that name in the one shown and selects it; "" when made, else why
    // not (the name is empty, names a path or a folder that exists, or the disk refused).
    Q_INVOKABLE QString createFolder(const QString &name);

Q_SIGNALS:
    void folderChanged();
    void selectionChanged();

private:
    void reload();
    bool selectable(const QFileInfo &info) const;

    QString m_folder;
    bool m_imagesOnly = false;
    bool m_filesOnly = false;
    bool m_foldersOnly = false;
    bool m_singleSelection = false;
    QList<QFileInfo> m_entries;
    QSet<QString> m_selected;
};

} // namespace kestrove::ui::controls
