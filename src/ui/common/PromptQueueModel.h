#pragma once

#include "engine/AppModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::composer {

// The first rows of the selected conversation's prompt queue, keyed by prompt id. A
// change of the queue moves, inserts, removes or updates rows; the list is never reset,
// and a change elsewhere in the model (a streamed answer) touches no row. The queue it
// follows is the local conversation's; a subclass follows another source (a host task's
// queue) through `applyRows` and says how the panel presents it through `Look`.
class PromptQueueModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
    Q_PROPERTY(int total READ total NOTIFY queueChanged FINAL)
    Q_PROPERTY(QString header READ header NOTIFY queueChanged FINAL)
    Q_PROPERTY(QString help READ help NOTIFY queueChanged FINAL)
    Q_PROPERTY(bool showsOverflow READ showsOverflow NOTIFY queueChanged FINAL)
    Q_PROPERTY(QString overflow READ overflow NOTIFY queueChanged FINAL)
    Q_PROPERTY(bool showsRunNext READ showsRunNext NOTIFY queueChanged FINAL)
    // How the panel presents this queue.
    Q_PROPERTY(bool collapsible READ collapsible CONSTANT FINAL)
    Q_PROPERTY(QString headerSymbol READ headerSymbol CONSTANT FINAL)
    Q_PROPERTY(QString rowSymbol READ rowSymbol CONSTANT FINAL)
    Q_PROPERTY(QString runNextTitle READ runNextTitle CONSTANT FINAL)
    Q_PROPERTY(QString clearTitle READ clearTitle CONSTANT FINAL)
    Q_PROPERTY(int previewLines READ previewLines CONSTANT FINAL)
public:
    static constexpr int kRowLimit = 4;

    enum Role {
        PromptIDRole = Qt::UserRole + 1,
        PositionRole,
        PreviewRole,
        MovesToFrontRole,
    };

    explicit PromptQueueModel(QObject *parent = nullptr);

    void setModel(engine::AppModel *model);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int total() const { return m_total; }
    virtual QString header() const;
    QString help() const;
    bool showsOverflow() const { return m_look.rowLimit >= 0 && m_total > m_look.rowLimit; }
    QString overflow() const;
    bool showsRunNext() const { return m_look.runNextWhileBusy || !m_busy; }
    bool collapsible() const { return m_look.collapsible; }
    QString headerSymbol() const { return m_look.headerSymbol; }
    QString rowSymbol() const { return m_look.rowSymbol; }
    QString runNextTitle() const { return m_look.runNextTitle; }
    QString clearTitle() const { return m_look.clearTitle; }
    int previewLines() const { return m_look.previewLines; }

    Q_INVOKABLE virtual void runNext();
    Q_INVOKABLE virtual void clear();
    Q_INVOKABLE virtual void moveToFront(const QString &promptID);
    Q_INVOKABLE virtual void remove(const QString &promptID);

    // Reads the queue again and applies the difference row by row.
    virtual void refresh();

Q_SIGNALS:
    void queueChanged();

protected:
    struct Row
    {
        QString id;
        QString text;
    };
    struct Look
    {
        // A disclosure the user opens; otherwise always open.
        bool collapsible = false;
        QString headerSymbol = QStringLiteral("text.line.first.and.arrowtriangle.forward");
        // A symbol before each prompt in place of its position.
        QString rowSymbol;
        QString runNextTitle = QStringLiteral("Run next");
        QString clearTitle = QStringLiteral("Clear");
        int previewLines = 1;
        // Rows listed; -1 lists every prompt.
        int rowLimit = kRowLimit;
        bool runNextWhileBusy = false;
        // The row text is the prompt as queued rather than its first line.
        bool wholeText = false;
        bool offersMoveToFront = true;
    };

    PromptQueueModel(const Look &look, QObject *parent);
    // Makes the rows those of `wanted` (already cut to the row limit), in order.
    void applyRows(const QList<Row> &wanted, int total, bool busy);
    int rowLimit() const { return m_look.rowLimit; }

private:
    Look m_look;
    QPointer<engine::AppModel> m_model;
    QList<Row> m_rows;
    int m_total = 0;
    bool m_busy = false;
};

} // namespace kestrove::ui::composer
