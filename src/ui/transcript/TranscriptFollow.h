#pragma once

#include "ui/common/TranscriptListModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// Asks the transcript's list to follow its end once the current changes are done: `due` is
// sent once however often it was asked for meanwhile, as `Later.call(list, ...)` runs a
// method. A change of the list's last entry (a new entry, a streamed chunk) asks for it here,
// in C++, while `following` is set and `items` holds an entry: a call from script on every
// streamed chunk made a script object each time.
// In a window that draws, `due` is sent while the window lays its items out for the next
// frame (this item's polish), after the list has laid out what the changes made: a list that
// grew in that layout (an answer wrapping a new line) is moved to its end before the frame is
// drawn, in the same frame, rather than in a frame of its own after it. Elsewhere (no window,
// or one not drawn) it is sent from the event loop. The item draws nothing and takes no input.
class TranscriptFollow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrove::ui::transcript::TranscriptListModel *items READ items WRITE setItems NOTIFY
            itemsChanged FINAL)
    Q_PROPERTY(bool following READ following WRITE setFollowing NOTIFY followingChanged FINAL)

public:
    using QQuickItem::QQuickItem;

    TranscriptListModel *items() const { return m_items; }
    void setItems(TranscriptListModel *items);
    bool following() const { return m_following; }
    void setFollowing(bool following);

public Q_SLOTS:
    // Sends `due` once the current changes are done, unless it is already asked for.
    void ask();

Q_SIGNALS:
    void due();
    void itemsChanged();
    void followingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void tailChanged();
    void send();

    QPointer<TranscriptListModel> m_items;
    QMetaObject::Connection m_tail;
    bool m_following = false;
    bool m_asked = false;
};

} // namespace kestrove::ui::transcript
