/*
 * Tracks whether Alt is held by watching the whole application's events, and formats mnemonic
 * titles with or without the underline. Key events, loss of focus and deactivation all end in one
 * setter, which signals real changes only.
 */
#include "AltKey.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace kestrove::ui::controls {

AltKey::AltKey(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // A window left while Alt was down never sees its release.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                setHeld(false);
        });
}

bool AltKey::eventFilter(QObject *watched, QEvent *event)
{
    // A key event reaches the window and then its items: the window's copy counts.
    if (!watched->isWindowType())
        return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Alt's own event goes by press or release; another key's modifiers correct a state that
        // was missed.
        if (key->key() == Qt::Key_Alt)
            setHeld(event->type() == QEvent::KeyPress);
        else
            setHeld(key->modifiers().testFlag(Qt::AltModifier));
    } else if (event->type() == QEvent::FocusOut) {
        setHeld(false);
    }
    // Returning false lets the event continue to its receiver.
    return false;
}

void AltKey::setHeld(bool held)
{
    if (held == m_held)
        return;
    // Stored before the signal, so receivers read the new state.
    m_held = held;
    Q_EMIT heldChanged();
}

// Underlined, "&File" becomes "<u>F</u>ile" and "&&" a plain escaped ampersand. Otherwise the
// markers are dropped without escaping, and a final lone "&" stays.
QString AltKey::title(const QString &mnemonicTitle, bool underlined)
{
    QString text;
    for (qsizetype i = 0; i < mnemonicTitle.size(); ++i) {
        const QChar c = mnemonicTitle.at(i);
        if (c == u'&' && i + 1 < mnemonicTitle.size()) {
            const QString next = QString(mnemonicTitle.at(++i)).toHtmlEscaped();
            text += underlined && next != QLatin1String("&amp;")
                ? QStringLiteral("<u>") + next + QStringLiteral("</u>")
                : (underlined ? next : QString(mnemonicTitle.at(i)));
        } else {
            text += underlined ? QString(c).toHtmlEscaped() : QString(c);
        }
    }
    return text;
}

} // namespace kestrove::ui::controls
