/*
 * Mirrors the selected conversation's prompt queue into list rows and passes the user's queue
 * commands on. Signals of the AppModel lead to `refresh`, which takes a snapshot of the queue, and
 * `applyRows` turns the difference from the current rows into single row changes. The commands go
 * the other way, to the prompt pipeline, and leave the rows alone: these change when the model
 * announces the new queue.
 */
#include "ui/common/PromptQueueModel.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "ui/common/ComposerText.h"

#include <algorithm>

namespace kestrove::ui::composer {

PromptQueueModel::PromptQueueModel(QObject *parent)
    : PromptQueueModel(Look {}, parent)
{
}

PromptQueueModel::PromptQueueModel(const Look &look, QObject *parent)
    : QAbstractListModel(parent)
    , m_look(look)
{
}

void PromptQueueModel::setModel(engine::AppModel *model)
{
    // Setting the same model again must not connect a second time, or each signal would refresh
    // twice.
    if (m_model == model)
        return;
    // This drops every connection from the old model to this object, including any that a subclass
    // made with itself as the receiver.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        // `refresh` is virtual, so these connections reach a subclass's override.
        connect(m_model, &engine::AppModel::workspacesChanged, this, &PromptQueueModel::refresh);
        // Only the shown conversation's change can alter its queue.
        connect(m_model, &engine::AppModel::threadChanged, this,
            [this](const QUuid &workspaceID, const QUuid &threadID) {
                if (m_model->selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
                    refresh();
            });
        connect(
            m_model, &engine::AppModel::selectedThreadIDChanged, this, &PromptQueueModel::refresh);
        connect(m_model, &engine::AppModel::selectedWorkspaceIDChanged, this,
            &PromptQueueModel::refresh);
        // The connection state decides `m_busy`, and through it whether run next is shown.
        connect(
            m_model, &engine::AppModel::connectionStateChanged, this, &PromptQueueModel::refresh);
    }
    // Shows the new model's queue at once; with a null model this empties the rows and the total.
    refresh();
}

int PromptQueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PromptQueueModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case PromptIDRole:
        return row.id;
    // Positions count from 1 for the reader: row 0 gives 1.
    case PositionRole:
        return index.row() + 1;
    case PreviewRole:
        return m_look.wholeText ? row.text : ComposerText::queuePreview(row.text);
    // The first row is already at the front, so it never offers the move.
    case MovesToFrontRole:
        return m_look.offersMoveToFront && index.row() > 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptQueueModel::roleNames() const
{
    return {
        { PromptIDRole, "promptID" },
        { PositionRole, "position" },
        { PreviewRole, "preview" },
        { MovesToFrontRole, "movesToFront" },
    };
}

QString PromptQueueModel::header() const
{
    // Counts the whole queue, not the rows listed: six prompts with four rows still read "6
    // queued".
    return QString::number(m_total) + QStringLiteral(" queued");
}

QString PromptQueueModel::help() const
{
    return ComposerText::queuedTasks(m_total);
}

QString PromptQueueModel::overflow() const
{
    // With six prompts and a limit of 4 this reads "+2 more". It makes sense only while
    // `showsOverflow` is true; three prompts would give a negative number.
    return QStringLiteral("+") + QString::number(m_total - m_look.rowLimit)
        + QStringLiteral(" more");
}

void PromptQueueModel::refresh()
{
    // Without a model or a selected thread these defaults stand, and `applyRows` then removes
    // every row.
    QList<Row> wanted;
    int total = 0;
    bool busy = false;
    if (m_model) {
        if (const auto thread = m_model->selectedThread()) {
            total = int(thread->queuedPrompts.size());
            for (int i = 0; i < total && i < kRowLimit; ++i)
                wanted.append(
                    { thread->queuedPrompts.at(i).id.toString(QUuid::WithoutBraces).toUpper(),
                        thread->queuedPrompts.at(i).text });
        }
        const auto kind = m_model->connectionState().kind();
        busy = kind == model::ConnectionState::Kind::connecting
            || kind == model::ConnectionState::Kind::working;
    }
    applyRows(wanted, total, busy);
}

void PromptQueueModel::applyRows(const QList<Row> &wanted, int total, bool busy)
{
    // Rows that left the first places go first, then each place is matched in order.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        // Going from the last row up, a removal does not shift the rows still to be visited.
        const QString id = m_rows.at(row).id;
        const bool kept
            = std::any_of(wanted.cbegin(), wanted.cend(), [&](const Row &w) { return w.id == id; });
        if (!kept) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    bool reordered = false;
    // Rows before `place` already match `wanted`, so the search starts at `place`. Rows [A, B, C,
    // D] and wanted [C, A, B, E]: D was removed above, C moves from 2 to 0, A and B are then in
    // place, and E is inserted at 3.
    for (int place = 0; place < wanted.size(); ++place) {
        const Row &target = wanted.at(place);
        int found = -1;
        for (int row = place; row < m_rows.size(); ++row) {
            if (m_rows.at(row).id == target.id) {
                found = row;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, place, place);
            m_rows.insert(place, target);
            endInsertRows();
            reordered = true;
            continue;
        }
        if (found != place) {
            // `found` is always greater than `place` here, so the row moves up and `place` is both
            // the destination Qt expects and the final index. Qt refuses a move of a row onto
            // itself, which the test above rules out.
            beginMoveRows({}, found, found, {}, place);
            m_rows.move(found, place);
            endMoveRows();
            reordered = true;
        }
        // The id stayed but the prompt was edited: only the preview is announced, and the delegate
        // is kept.
        if (m_rows.at(place).text != target.text) {
            m_rows[place].text = target.text;
            Q_EMIT dataChanged(index(place), index(place), { PreviewRole });
        }
    }
    // Positions and the move-to-front button follow the row index.
    if (reordered && !m_rows.isEmpty())
        Q_EMIT dataChanged(
            index(0), index(int(m_rows.size()) - 1), { PositionRole, MovesToFrontRole });

    // This comes after the row changes, so a handler of `queueChanged` sees rows and total that
    // agree. The total can change alone, as when a seventh prompt joins a queue of six.
    if (total != m_total || busy != m_busy) {
        m_total = total;
        m_busy = busy;
        Q_EMIT queueChanged();
    }
}

void PromptQueueModel::runNext()
{
    // Without a model or a pipeline the command does nothing.
    if (m_model)
        if (auto *pipeline = m_model->promptPipeline())
            pipeline->runNextQueuedPrompt();
}

void PromptQueueModel::clear()
{
    if (m_model)
        if (auto *pipeline = m_model->promptPipeline())
            pipeline->clearQueuedPrompts();
}

void PromptQueueModel::moveToFront(const QString &promptID)
{
    // Text that is not a UUID parses to a null id and is ignored. Naming the prompt by id rather
    // than by row keeps the command on the right prompt if the rows have moved meanwhile.
    const QUuid id = QUuid::fromString(promptID);
    if (m_model && !id.isNull())
        if (auto *pipeline = m_model->promptPipeline())
            pipeline->moveQueuedPromptToFront(id);
}

void PromptQueueModel::remove(const QString &promptID)
{
    const QUuid id = QUuid::fromString(promptID);
    if (m_model && !id.isNull())
        if (auto *pipeline = m_model->promptPipeline())
            pipeline->removeQueuedPrompt(id);
}

} // namespace kestrove::ui::composer
