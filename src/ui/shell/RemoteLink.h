#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::shell {

// The link to the paired host as the window shows it: the toolbar's status and button in
// the Remote section, the host menu, and the question a pairing link from another program
// asks before it replaces the saved one. Main thread only.
class RemoteLink : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(QString remoteStatusText READ remoteStatusText NOTIFY remoteStatusTextChanged FINAL)
    Q_PROPERTY(bool remoteConnected READ remoteConnected NOTIFY remoteConnectedChanged FINAL)
    Q_PROPERTY(QString remoteButton READ remoteButton NOTIFY remoteButtonChanged FINAL)
    Q_PROPERTY(QString hostLabel READ hostLabel NOTIFY hostLabelChanged FINAL)
    Q_PROPERTY(QColor hostColor READ hostColor NOTIFY hostColorChanged FINAL)
    Q_PROPERTY(QString remoteEntryTitle READ remoteEntryTitle NOTIFY remoteEntryTitleChanged FINAL)
    Q_PROPERTY(bool showsRemoteConnectionEntry READ showsRemoteConnectionEntry NOTIFY
            showsRemoteConnectionEntryChanged FINAL)
    Q_PROPERTY(QString remoteConnectionEntryTitle READ remoteConnectionEntryTitle NOTIFY
            remoteConnectedChanged FINAL)
    Q_PROPERTY(
        bool askingToReplacePairing READ askingToReplacePairing NOTIFY pairingQuestionChanged FINAL)
    Q_PROPERTY(QString replacePairingMessage READ replacePairingMessage NOTIFY
            pairingQuestionChanged FINAL)
public:
    RemoteLink(engine::AppModel &model, kestrove::remote::MacRemoteModel &remote,
        QObject *parent = nullptr);

    QString remoteStatusText() const { return m_statusText; }
    bool remoteConnected() const { return m_connected; }
    QString remoteButton() const { return m_button; }
    QString hostLabel() const { return m_hostLabel; }
    QColor hostColor() const { return m_hostColor; }
    QString remoteEntryTitle() const { return m_entryTitle; }
    bool showsRemoteConnectionEntry() const { return m_showsConnectionEntry; }
    QString remoteConnectionEntryTitle() const;
    bool askingToReplacePairing() const { return !m_pendingPairingLink.isEmpty(); }
    QString replacePairingMessage() const;

    // The Remote section's toolbar and the host menu.
    Q_INVOKABLE void refreshHost();
    Q_INVOKABLE void chooseThisComputer();
    Q_INVOKABLE void chooseRemoteHost();
    Q_INVOKABLE void toggleRemoteConnection();

    // A link opened by another program; a different saved pairing is replaced only after
    // the user's word.
    Q_INVOKABLE void openURL(const QString &url);
    Q_INVOKABLE void replacePairing();
    Q_INVOKABLE void keepSavedPairing();

Q_SIGNALS:
    void remoteStatusTextChanged();
    void remoteConnectedChanged();
    void remoteButtonChanged();
    void hostLabelChanged();
    void hostColorChanged();
    void remoteEntryTitleChanged();
    void showsRemoteConnectionEntryChanged();
    void pairingQuestionChanged();

private:
    void refresh();
    void applyPairingLink(const QString &link);

    engine::AppModel &m_model;
    kestrove::remote::MacRemoteModel &m_remote;
    QString m_statusText;
    bool m_connected = false;
    QString m_button;
    QString m_hostLabel;
    QColor m_hostColor;
    QString m_entryTitle;
    bool m_showsConnectionEntry = false;
    QString m_pendingPairingLink;
};

} // namespace kestrove::ui::shell
