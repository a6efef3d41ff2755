#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// The first `limit` rows of a list model, in its order; all of them while `limit` is
// negative. A view that builds only its first screenful before the window's first frame
// lists its rows through one of these, so the rows past that screenful cost nothing until
// the limit is lifted; lifting it adds them after the rows already there. While limited, a
// change of the source's rows lists the first rows afresh; once lifted, every change passes
// through as it is.
class FirstRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // Any list model; held in a variant, as a repeater's model is, so that QML can hand over
    // models whose base class the QML tooling does not see.
    Q_PROPERTY(QVariant sourceModel READ sourceVariant WRITE setSourceVariant NOTIFY
            sourceModelChanged FINAL)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged FINAL)
    // The source's rows that the limit holds back.
    Q_PROPERTY(int hiddenRows READ hiddenRows NOTIFY hiddenRowsChanged FINAL)
public:
    explicit FirstRowsModel(QObject *parent = nullptr);

    QAbstractItemModel *sourceModel() const { return m_source; }
    void setSourceModel(QAbstractItemModel *source);
    QVariant sourceVariant() const { return QVariant::fromValue<QObject *>(m_source); }
    void setSourceVariant(const QVariant &source)
    {
        setSourceModel(qobject_cast<QAbstractItemModel *>(source.value<QObject *>()));
    }
    int limit() const { return m_limit; }
    void setLimit(int limit);
    int hiddenRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceModelChanged();
    void limitChanged();
    void hiddenRowsChanged();

private:
    int sourceRows() const;
    void changed(
        const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    QPointer<QAbstractItemModel> m_source;
    int m_limit = -1;
    int m_hiddenRows = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kestrove::ui::common
