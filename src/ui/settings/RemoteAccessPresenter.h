#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::settings {

// The Remote Access page while it is shown: the application model's remote state as the
// page's texts and colours, and its remote operations. The QR code of the pairing link
// (which holds the long-lived key) stays covered until the user asks for it, and is
// covered again when the key changes; a new presenter, made each time the page is shown,
// starts covered. Main thread only.
class RemoteAccessPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window when the Remote Access page is shown.")

    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(QString connectedText READ connectedText NOTIFY clientCountChanged FINAL)
    Q_PROPERTY(QString relayLabel READ relayLabel NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(QString relayColor READ relayColor NOTIFY hostStateChanged FINAL)
    Q_PROPERTY(QString lanRoute READ lanRoute NOTIFY lanRouteChanged FINAL)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged FINAL)
    Q_PROPERTY(bool hasPairingCode READ hasPairingCode NOTIFY pairingCodeChanged FINAL)
    // No code while the relay cannot be reached: the code comes from the relay, the QR code
    // and the link do not need it.
    Q_PROPERTY(bool codeUnavailable READ codeUnavailable NOTIFY codeStateChanged FINAL)
    Q_PROPERTY(QString codeStateText READ codeStateText NOTIFY codeStateChanged FINAL)
    // Why the host waits or keeps its key out of the keyring; empty when there is nothing to say.
    Q_PROPERTY(QString keyringNote READ keyringNote NOTIFY keyringNoteChanged FINAL)
    // Also while a new key is made, so that the QR card stays where it was.
    Q_PROPERTY(bool hasPairingLink READ hasPairingLink NOTIFY pairingLinkChanged FINAL)
    Q_PROPERTY(bool qrRevealed READ qrRevealed NOTIFY qrChanged FINAL)
    // The link's text while the code is shown; empty while it is covered.
    Q_PROPERTY(QString qrValue READ qrValue NOTIFY qrChanged FINAL)

public:
    explicit RemoteAccessPresenter(engine::AppModel &model, QObject *parent = nullptr);

    bool enabled() const;
    QString statusLabel() const;
    QString statusColor() const;
    QString connectedText() const;
    QString relayLabel() const;
    QString relayColor() const;
    QString lanRoute() const;
    QString pairingCode() const;
    bool hasPairingCode() const;
    bool codeUnavailable() const { return m_relayMissed; }
    QString codeStateText() const;
    QString keyringNote() const;
    bool hasPairingLink() const;
    bool qrRevealed() const { return m_revealed && !m_link.isEmpty(); }
    QString qrValue() const;

    Q_INVOKABLE void setEnabled(bool on);
    // The link's fully encoded text, as the QR code holds it; nothing without a link.
    Q_INVOKABLE void copyPairingLink();
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void rotateAccessKey();
    Q_INVOKABLE void showQRCode();
    // Covers the code again (the page is left, the window closes).
    Q_INVOKABLE void coverQRCode();

Q_SIGNALS:
    void enabledChanged();
    void hostStateChanged();
    void clientCountChanged();
    void lanRouteChanged();
    void pairingCodeChanged();
    void codeStateChanged();
    void keyringNoteChanged();
    void pairingLinkChanged();
    void qrChanged();

private:
    QString linkText() const;
    void linkMayHaveChanged();
    void updateCodeState();

    engine::AppModel &m_model;
    QString m_link;
    bool m_revealed = false;
    // The relay failed (its connection deadline passed, or it refused) since the last code.
    bool m_relayMissed = false;
};

} // namespace kestrove::ui::settings
