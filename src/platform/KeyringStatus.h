#pragma once

#include <QObject>

namespace kestrove::platform {

// What the desktop's keyring is doing for this program, for the views that have to say why
// a secret is not there yet: a question to the keyring in flight, or a keyring found
// locked (it is never unlocked from here: that would raise the desktop's password prompt).
// Main thread only.
class KeyringStatus final : public QObject
{
    Q_OBJECT

public:
    static KeyringStatus &shared();

    bool waiting() const { return m_waiting; }
    bool locked() const { return m_locked; }

    void setWaiting(bool waiting);
    void setLocked(bool locked);

    // "The keyring is locked; the access key stays in the key file."
    static QString lockedText();
    // "Waiting for the keyring…"
    static QString waitingText();

Q_SIGNALS:
    void waitingChanged();
    void lockedChanged();

private:
    bool m_waiting = false;
    bool m_locked = false;
};

} // namespace kestrove::platform
