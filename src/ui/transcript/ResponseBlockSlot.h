#pragma once

#include "ResponseTableRows.h"
#include "ui/common/ResponseBlockListModel.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// The place of one block in an answer's document view: it holds the block the model gives
// its row and hands each of its values to the block's view as a property of its own, which
// changes only when that value does. A streamed chunk that lengthens a paragraph changes its
// text alone, so the view's kind, indent and quote bars are not worked out again, and no
// script copy of the block (nor of its strings) is made for every chunk.
//
// It also builds the block's view from `view`, the component for the block's kind, as its
// own child: `viewX` from its left edge and as wide as the rest of it, and it takes the
// view's height as its own. Built here rather than by a Loader, which made an item, a context
// and an incubator more for every block, and a block of text that needed a wrapper of its
// own besides: a new paragraph's view is built while its first words stream in, unless one
// was built ahead (ResponseViewsAhead) for the answer's next block.
class ResponseBlockSlot : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrove::ui::transcript::DocumentBlock block READ block WRITE setBlock NOTIFY
            blockChanged FINAL)
    Q_PROPERTY(QString type READ type NOTIFY kindChanged FINAL)
    Q_PROPERTY(int level READ level NOTIFY kindChanged FINAL)
    Q_PROPERTY(int indent READ indent NOTIFY kindChanged FINAL)
    Q_PROPERTY(int quoteLevel READ quoteLevel NOTIFY kindChanged FINAL)
    Q_PROPERTY(bool checked READ checked NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString label READ label NOTIFY kindChanged FINAL)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged FINAL)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged FINAL)
    Q_PROPERTY(QString language READ language NOTIFY codeChanged FINAL)
    Q_PROPERTY(QList<QString> headers READ headers NOTIFY headersChanged FINAL)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged FINAL)
    // The rows again, as a model that announces only the rows that changed; made for a table.
    Q_PROPERTY(kestrove::ui::transcript::ResponseTableRows *tableRows READ tableRows NOTIFY
            tableRowsChanged FINAL)
    Q_PROPERTY(QList<qreal> columnWidths READ columnWidths NOTIFY columnWidthsChanged FINAL)
    Q_PROPERTY(int bars READ bars NOTIFY kindChanged FINAL)
    Q_PROPERTY(QQmlComponent *bar READ bar WRITE setBar NOTIFY barChanged FINAL)
    Q_PROPERTY(QQmlComponent *view READ view WRITE setView NOTIFY viewChanged FINAL)
    Q_PROPERTY(qreal viewX READ viewX WRITE setViewX NOTIFY viewXChanged FINAL)

public:
    explicit ResponseBlockSlot(QQuickItem *parent = nullptr);
    ~ResponseBlockSlot() override;

    const DocumentBlock &block() const { return m_block; }
    void setBlock(const DocumentBlock &block);

    const QString &type() const { return m_block.type; }
    int level() const { return m_block.level; }
    int indent() const { return m_block.indent; }
    int quoteLevel() const { return m_block.quoteLevel; }
    bool checked() const { return m_block.checked; }
    const QString &label() const { return m_block.label; }
    const QString &html() const { return m_block.html; }
    const QString &code() const { return m_block.code; }
    const QString &language() const { return m_block.language; }
    const QStringList &headers() const { return m_block.headers; }
    const QVariantList &rows() const { return m_block.rows; }
    const QList<qreal> &columnWidths() const { return m_block.columnWidths; }
    ResponseTableRows *tableRows() const { return m_tableRows; }

    // The quote bars the block stands beside: one per quote it is in, but the one a quote
    // block draws itself.
    int bars() const;
    QQmlComponent *bar() const { return m_bar; }
    void setBar(QQmlComponent *bar);
    QQmlComponent *view() const { return m_view; }
    void setView(QQmlComponent *view);
    qreal viewX() const { return m_viewX; }
    void setViewX(qreal x);

    // Begins building `component` in its own context (or that of `near`), given `given` and
    // owned by C++: the item, or nothing when it cannot be made or makes no item. The caller
    // places it and completes it.
    static QQuickItem *beginPart(QQmlComponent *component, QObject *near, const QVariantMap &given);

Q_SIGNALS:
    void blockChanged();
    void kindChanged();
    void htmlChanged();
    void codeChanged();
    void headersChanged();
    void rowsChanged();
    void tableRowsChanged();
    void columnWidthsChanged();
    void barChanged();
    void viewChanged();
    void viewXChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // A part built from `component` as a child, given `given`, shown or hidden as the other
    // parts are, and `placed` where the view goes; and one taken away.
    QQuickItem *makePart(
        QQmlComponent *component, const QVariantMap &given, bool shown, bool placed);
    void dropPart(QQuickItem *item);
    // Takes `item`, a view built ahead from `view`, as the view.
    void adopt(QQuickItem *item, bool shown);
    // Replaces the view with one built from `view`.
    void build();
    void removeView();
    void placeView();
    void takeViewHeight();
    // Builds the bars anew from `bar` when their number changed.
    void buildBars();

    DocumentBlock m_block;
    ResponseTableRows *m_tableRows = nullptr;
    QPointer<QQmlComponent> m_bar;
    QList<QPointer<QQuickItem>> m_barItems;
    QPointer<QQmlComponent> m_view;
    QPointer<QQuickItem> m_viewItem;
    qreal m_viewX = 0;
};

} // namespace kestrove::ui::transcript
