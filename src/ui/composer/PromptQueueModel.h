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
// and a change elsewhere in the model (a streamed answer) touches no row.
class PromptQueueModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
    Q_PROPERTY(int total READ total NOTIFY queueChanged)
    Q_PROPERTY(QString header READ header NOTIFY queueChanged)
    Q_PROPERTY(QString help READ help NOTIFY queueChanged)
    Q_PROPERTY(bool showsOverflow READ showsOverflow NOTIFY queueChanged)
    Q_PROPERTY(QString overflow READ overflow NOTIFY queueChanged)
    Q_PROPERTY(bool showsRunNext READ showsRunNext NOTIFY queueChanged)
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
    QString header() const;
    QString help() const;
    bool showsOverflow() const { return m_total > kRowLimit; }
    QString overflow() const;
    bool showsRunNext() const { return !m_busy; }

    Q_INVOKABLE void runNext();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void moveToFront(const QString &promptID);
    Q_INVOKABLE void remove(const QString &promptID);

    // Reads the queue again and applies the difference row by row.
    void refresh();

Q_SIGNALS:
    void queueChanged();

private:
    struct Row
    {
        QUuid id;
        QString text;
    };

    QPointer<engine::AppModel> m_model;
    QList<Row> m_rows;
    int m_total = 0;
    bool m_busy = false;
};

} // namespace kestrove::ui::composer
