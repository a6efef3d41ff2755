#include "platform/MessageSpeechController.h"

#include <QDebug>

namespace kestrove::platform {

MessageSpeechController::MessageSpeechController(QObject *parent)
    : QObject(parent)
{
}

MessageSpeechController &MessageSpeechController::shared()
{
    static auto *instance = new MessageSpeechController;
    return *instance;
}

void MessageSpeechController::toggle(const QString &entryID, const QString &)
{
    if (!m_speakingEntryID.isEmpty()) {
        stop();
        return;
    }
    qDebug() << "read aloud is not available in this build; entry" << entryID;
}

void MessageSpeechController::stop()
{
    if (m_speakingEntryID.isEmpty())
        return;
    m_speakingEntryID.clear();
    Q_EMIT speakingEntryIDChanged();
}

} // namespace kestrove::platform
