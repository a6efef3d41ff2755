#pragma once

#include <QObject>
#include <QString>

namespace kestrove::engine {

// The signed-update controller. This build has no updater installed: the controller is
// not configured, reports the idle status and never shows update activity; requests are
// ignored. The window, the menus and the remote commands already address it.
class UpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool showsUpdateActivity READ showsUpdateActivity NOTIFY statusChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY statusChanged)
    Q_PROPERTY(QString label READ label NOTIFY statusChanged)
    Q_PROPERTY(QString message READ message NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY statusChanged)
    Q_PROPERTY(bool requiresDecision READ requiresDecision NOTIFY statusChanged)
    Q_PROPERTY(int activeWorkCount READ activeWorkCount NOTIFY statusChanged)
    Q_PROPERTY(int queuedTaskCount READ queuedTaskCount NOTIFY statusChanged)
    Q_PROPERTY(bool waitingUntilIdle READ waitingUntilIdle NOTIFY statusChanged)
public:
    explicit UpdateController(QObject *parent = nullptr);

    bool isConfigured() const { return false; }
    bool showsUpdateActivity() const { return false; }
    QString phase() const { return QStringLiteral("idle"); }
    QString label() const { return QStringLiteral("Mac is up to date"); }
    QString message() const { return QStringLiteral("Check for a signed kestrove update."); }
    double progress() const { return 0; }
    bool hasProgress() const { return false; }
    bool requiresDecision() const { return false; }
    int activeWorkCount() const { return 0; }
    int queuedTaskCount() const { return 0; }
    bool waitingUntilIdle() const { return false; }

    Q_INVOKABLE void requestUpdate();
    Q_INVOKABLE void cancelWaitingUpdate();
    // "update_anyway", "wait_until_idle" or "not_now".
    Q_INVOKABLE void resolveSafetyDecision(const QString &decision);

Q_SIGNALS:
    void statusChanged();
};

} // namespace kestrove::engine
