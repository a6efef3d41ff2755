#pragma once

#include <QObject>
#include <QString>

namespace kestrove::platform {

// The one read-aloud controller of the process. Speaking itself is not part of this build
// yet: the controller never starts a reading, so `speakingEntryID` stays empty and the
// commands that stop a reading have nothing to stop.
class MessageSpeechController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString speakingEntryID READ speakingEntryID NOTIFY speakingEntryIDChanged)
public:
    static MessageSpeechController &shared();

    QString speakingEntryID() const { return m_speakingEntryID; }
    Q_INVOKABLE void toggle(const QString &entryID, const QString &markdown);
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void speakingEntryIDChanged();

private:
    explicit MessageSpeechController(QObject *parent = nullptr);

    QString m_speakingEntryID;
};

} // namespace kestrove::platform
