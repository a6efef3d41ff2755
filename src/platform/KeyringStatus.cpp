/*
 * Holds two flags about the keyring in one shared object and signals a change when a flag really
 * changes, so setting the same value again is silent.
 */
#include "platform/KeyringStatus.h"

namespace kestrove::platform {

KeyringStatus &KeyringStatus::shared()
{
    static KeyringStatus status;
    return status;
}

void KeyringStatus::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    // Stored before the signal, so a directly connected slot already reads the new value.
    m_waiting = waiting;
    Q_EMIT waitingChanged();
}

void KeyringStatus::setLocked(bool locked)
{
    if (m_locked == locked)
        return;
    m_locked = locked;
    Q_EMIT lockedChanged();
}

QString KeyringStatus::lockedText()
{
    return QStringLiteral("The keyring is locked; the access key stays in the key file.");
}

QString KeyringStatus::waitingText()
{
    return QStringLiteral("Waiting for the keyring…");
}

} // namespace kestrove::platform
