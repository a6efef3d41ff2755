/*
 * Reads one folder into sorted rows and keeps which of them are chosen. A change of folder or of
 * the images, files or folders mode goes through reload(), which reads the disk again and drops
 * the selection; nothing here watches the folder, so the rows show it as of the last reload. The
 * selection holds absolute paths, not rows, and only toggle() adds to it, so follow(), activate()
 * and createFolder() are all held to the rule in selectable().
 */
#include "ui/controls/FolderListModel.h"

#include <QCollator>
#include <QDir>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>

namespace kestrove::ui::controls {

FolderListModel::FolderListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int FolderListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QFileInfo &info = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return info.fileName();
    case PathRole:
        return info.absoluteFilePath();
    case IsFolderRole:
        return info.isDir();
    case SelectedRole:
        return m_selected.contains(info.absoluteFilePath());
    case SelectableRole:
        return selectable(info);
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderListModel::roleNames() const
{
    return { { NameRole, "name" }, { PathRole, "path" }, { IsFolderRole, "isFolder" },
        { SelectedRole, "selected" }, { SelectableRole, "selectable" } };
}

void FolderListModel::setFolder(const QString &folder)
{
    // Cleaned before the comparison, so "/a/b/../c/" counts as the "/a/c" already shown and causes
    // no reload, which would drop the selection. An empty path stands for the home folder.
    const QString clean = QDir::cleanPath(folder.isEmpty() ? QDir::homePath() : folder);
    if (clean == m_folder)
        return;
    m_folder = clean;
    reload();
    Q_EMIT folderChanged();
}

void FolderListModel::setImagesOnly(bool imagesOnly)
{
    if (imagesOnly == m_imagesOnly)
        return;
    m_imagesOnly = imagesOnly;
    reload();
    Q_EMIT folderChanged();
}

void FolderListModel::setFilesOnly(bool filesOnly)
{
    if (filesOnly == m_filesOnly)
        return;
    m_filesOnly = filesOnly;
    reload();
    Q_EMIT folderChanged();
}

void FolderListModel::setFoldersOnly(bool foldersOnly)
{
    if (foldersOnly == m_foldersOnly)
        return;
    m_foldersOnly = foldersOnly;
    reload();
    Q_EMIT folderChanged();
}

QString FolderListModel::picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures).exists() ? pictures : QDir::homePath();
}

void FolderListModel::up()
{
    // At the root cdUp() fails and the folder shown stays.
    QDir dir(m_folder);
    if (dir.cdUp())
        setFolder(dir.absolutePath());
}

void FolderListModel::enter(int row)
{
    if (row >= 0 && row < m_entries.size() && m_entries.at(row).isDir())
        setFolder(m_entries.at(row).absoluteFilePath());
}

bool FolderListModel::activate(int row)
{
    if (row >= 0 && row < m_entries.size()) {
        const QFileInfo &entry = m_entries.at(row);
        const bool chosen = m_selected.contains(entry.absoluteFilePath());
        if (entry.isDir() && !(m_foldersOnly && chosen)) {
            enter(row);
            return false;
        }
        // toggle() refuses a row the mode does not allow, and an earlier choice then stands, so
        // the answer below is read from the selection itself.
        if (!chosen)
            toggle(row);
    }
    // Folders only needs no selection: chosenFolder() falls back to the folder shown.
    return m_foldersOnly || !m_selected.isEmpty();
}

void FolderListModel::toggle(int row)
{
    if (row < 0 || row >= m_entries.size() || !selectable(m_entries.at(row)))
        return;
    const QString path = m_entries.at(row).absoluteFilePath();
    // Only a path not yet chosen clears the others; were the chosen one cleared too, the remove()
    // below would find nothing and choose it again. Moving from one choice to another emits
    // selectionChanged twice, with a count of 0 in between.
    if ((m_foldersOnly || m_singleSelection) && !m_selected.contains(path))
        clearSelection();
    if (!m_selected.remove(path))
        m_selected.insert(path);
    Q_EMIT dataChanged(index(row), index(row), { SelectedRole });
    Q_EMIT selectionChanged();
}

QStringList FolderListModel::selectedPaths() const
{
    QStringList paths;
    // The set has no order of its own, so the rows are walked to give list order.
    for (const QFileInfo &info : m_entries) {
        if (m_selected.contains(info.absoluteFilePath()))
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

void FolderListModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), { SelectedRole });
    Q_EMIT selectionChanged();
}

QString FolderListModel::chosenFolder(int cursorRow) const
{
    const QStringList selected = selectedPaths();
    if (!selected.isEmpty())
        return selected.first();
    if (cursorRow >= 0 && cursorRow < m_entries.size() && m_entries.at(cursorRow).isDir())
        return m_entries.at(cursorRow).absoluteFilePath();
    return m_folder;
}

int FolderListModel::rowOf(const QString &path) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).absoluteFilePath() == path)
            return row;
    }
    return -1;
}

int FolderListModel::rowStartingWith(const QString &prefix, int from) const
{
    const auto count = int(m_entries.size());
    if (prefix.isEmpty() || count == 0)
        return -1;
    // The second modulo is for a negative start: with 5 rows, 5 gives 0, and -1 gives -1, then 4.
    from = ((from % count) + count) % count; // past the last row is the first
    for (int step = 0; step < count; ++step) {
        const int row = (from + step) % count;
        if (m_entries.at(row).fileName().startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

void FolderListModel::follow(int row)
{
    if (!m_singleSelection || m_foldersOnly)
        return;
    if (row < 0 || row >= m_entries.size() || !selectable(m_entries.at(row))) {
        clearSelection();
        return;
    }
    // Toggling a row already chosen would give it up.
    if (!m_selected.contains(m_entries.at(row).absoluteFilePath()))
        toggle(row);
}

QString FolderListModel::createFolder(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return tr("Enter a name for the new folder.");
    if (trimmed.contains(QLatin1Char('/')) || trimmed == QLatin1String(".")
        || trimmed == QLatin1String(".."))
        return tr("A folder name cannot contain \"/\" or be \".\" or \"..\".");
    QDir dir(m_folder);
    // Also true for a file of that name.
    if (dir.exists(trimmed))
        return tr("\"%1\" already exists here.").arg(trimmed);
    if (!dir.mkdir(trimmed))
        return tr("The folder could not be made here.");
    reload();
    // The row is looked up after the reload, which has both read the new folder in and emptied the
    // selection. toggle() passes over -1 and rows the mode forbids, so with images or files only
    // the folder is made but not selected.
    toggle(rowOf(dir.absoluteFilePath(trimmed)));
    return {};
}

bool FolderListModel::selectable(const QFileInfo &info) const
{
    // Folders only is settled before the image rule is reached; with files only and folders only
    // both set, nothing passes.
    if (m_filesOnly && !info.isFile())
        return false;
    if (m_foldersOnly)
        return info.isDir();
    if (!m_imagesOnly)
        return true;
    static const QMimeDatabase mimes;
    return info.isFile() && mimes.mimeTypeForFile(info).name().startsWith(QLatin1String("image/"));
}

void FolderListModel::reload()
{
    // Selection and rows are replaced within one reset, so views fetch both afresh together.
    beginResetModel();
    m_selected.clear();
    QDir dir(m_folder);
    m_entries
        = dir.entryInfoList((m_foldersOnly ? QDir::Dirs : QDir::AllEntries) | QDir::NoDotAndDotDot);
    // The file browser's order: case-insensitive, digit runs by value. The C locale's
    // collator knows no numeric mode, so it falls back to English there.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        m_entries.begin(), m_entries.end(), [&](const QFileInfo &a, const QFileInfo &b) {
            if (a.isDir() != b.isDir())
                return a.isDir();
            // Numeric mode puts "img2" before "img10"; names that compare equal, such as "A" and
            // "a", keep the order the directory gave.
            return collator.compare(a.fileName(), b.fileName()) < 0;
        });
    endResetModel();
    Q_EMIT selectionChanged();
}

} // namespace kestrove::ui::controls
