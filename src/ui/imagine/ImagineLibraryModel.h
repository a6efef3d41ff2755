#pragma once

#include "model/ImagineItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::imagine {

// The Imagine library as the gallery shows it, newest first. Made once with the window,
// so opening the section builds no list. It follows the model's item list by id: a new
// item is one inserted row, a deletion one removed row; only a list that shares no item
// with the one shown is reset. One clock tick moves every relative time on with a single
// change signal. Main thread only.
class ImagineLibraryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        KindLabelRole,
        KindSymbolRole,
        PromptRole,
        FileUrlRole,
        PreviewSourceRole,
        RelativeTimeRole,
    };
    Q_ENUM(Role)

    // How often the relative times are read anew; their finest step is a minute.
    static constexpr int kTickMs = 30 * 1000;

    explicit ImagineLibraryModel(engine::AppModel &model, QObject *parent = nullptr);
    ~ImagineLibraryModel() override;

    // The instance QML sees; set by whoever creates the window.
    static void setInstance(ImagineLibraryModel *library);
    static ImagineLibraryModel *instance();
    static ImagineLibraryModel *create(QQmlEngine *, QJSEngine *);

    engine::AppModel &appModel() const { return m_model; }
    int count() const { return int(m_items.size()); }
    // The item with this id (upper-case UUID text), if the list holds it.
    std::optional<model::ImagineItem> item(const QString &itemID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The relative times moved on: one change over every row.
    void tick();

    static QString kindLabel(model::ImagineKind kind);
    static QString kindSymbol(model::ImagineKind kind);

Q_SIGNALS:
    void countChanged();

private:
    void follow();

    engine::AppModel &m_model;
    QList<model::ImagineItem> m_items;
    QTimer m_tick;
};

} // namespace kestrove::ui::imagine
