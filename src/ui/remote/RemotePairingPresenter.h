#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// The pairing screen: what its field shows, its button texts and enablement, the status
// row, and the four actions (type, paste, connect, forget). The model's `pairingInput`
// holds the saved, pasted or resolved link with its access key; the field shows that key
// as "••••••••" (what the user types shows as typed), the model keeps the link, and a
// keystroke in the masked field starts a new entry. Main thread only.
class RemotePairingPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY inputChanged FINAL)
    Q_PROPERTY(bool masked READ masked NOTIFY inputChanged FINAL)
    Q_PROPERTY(QString connectTitle READ connectTitle NOTIFY inputChanged FINAL)
    Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY inputChanged FINAL)
    Q_PROPERTY(bool showsForget READ showsForget NOTIFY inputChanged FINAL)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showsStatus READ showsStatus NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged FINAL)
    // A theme colour name: "acid" or "warning".
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY stateChanged FINAL)
public:
    static inline const QString kMask
        = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

    explicit RemotePairingPresenter(QObject *parent = nullptr);

    void setRemote(kestrove::remote::MacRemoteModel *remote);
    kestrove::remote::MacRemoteModel *remote() const;

    QString fieldText() const;
    bool masked() const;
    QString connectTitle() const;
    bool connectEnabled() const;
    bool showsForget() const;
    bool showsSpinner() const;
    bool showsStatus() const;
    QString statusText() const;
    QString statusColor() const;

    // `text` with the access key of a pairing link shown as "••••••••".
    static QString maskedText(const QString &text);

    // The field was edited (unmasked): its text becomes the input.
    Q_INVOKABLE void edit(const QString &text);
    // A keystroke in the masked field: the input starts anew with `text` (empty for a
    // deletion).
    Q_INVOKABLE void typeIntoMasked(const QString &text);
    // The clipboard's text replaces the input whole, untrimmed; none leaves it.
    Q_INVOKABLE void paste();
    Q_INVOKABLE void connect();
    Q_INVOKABLE void forget();

Q_SIGNALS:
    void remoteChanged();
    void inputChanged();
    void stateChanged();

private:
    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QList<QMetaObject::Connection> m_connections;
    // The input as last typed here: shown as typed while the model still holds it.
    std::optional<QString> m_typed;
};

} // namespace kestrove::ui::remote
