#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// Whether the Alt key is held, for the menu bar: as on the desktop's own windows, a title's
// mnemonic letter is underlined only while Alt is down, so the bar reads plainly otherwise.
class AltKey : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool held READ held NOTIFY heldChanged FINAL)

public:
    explicit AltKey(QObject *parent = nullptr);
    bool held() const { return m_held; }

    // A title with its mnemonic ("&File"): the letter after "&" underlined (rich text) when
    // `underlined`, else the plain title; "&&" is a literal "&".
    Q_INVOKABLE static QString title(const QString &mnemonicTitle, bool underlined);

Q_SIGNALS:
    void heldChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHeld(bool held);
    bool m_held = false;
};

} // namespace kestrove::ui::controls
