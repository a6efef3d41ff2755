#pragma once

#include "ui/common/TranscriptListModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

// Asks the transcript's list to follow its end once the current changes are done: `due` is
// sent from the event loop, once however often it was asked for meanwhile, as
// `Later.call(list, ...)` runs a method. A change of the list's last entry (a new entry, a
// streamed chunk) asks for it here, in C++, while `following` is set and `items` holds an
// entry: a call from script on every streamed chunk made a script object each time.
class TranscriptFollow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrove::ui::transcript::TranscriptListModel *items READ items WRITE setItems NOTIFY
            itemsChanged FINAL)
    Q_PROPERTY(bool following READ following WRITE setFollowing NOTIFY followingChanged FINAL)

public:
    using QObject::QObject;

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

private:
    void tailChanged();

    QPointer<TranscriptListModel> m_items;
    QMetaObject::Connection m_tail;
    bool m_following = false;
    bool m_asked = false;
};

} // namespace kestrove::ui::transcript
