/*
 * Gives QML three values cached from the update controller, along with the controller itself, and
 * two calls that answer the banner and the dialog. The getters return the cached fields, which the
 * private refresh keeps up to date, so a getter never asks the controller.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::updates {
// Declared here without its header; Q_MOC_INCLUDE gives the generated meta-object code the full
// type that the pointer property needs.
class UpdateController;
} // namespace kestrove::updates

namespace kestrove::ui::shell {

// The update banner over the content and the dialog that asks whether an update may stop
// running work. Main thread only.
class UpdateBanner : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("updates/UpdateController.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(kestrove::updates::UpdateController *status READ status CONSTANT FINAL)
    Q_PROPERTY(bool showsUpdateBanner READ showsUpdateBanner NOTIFY showsUpdateBannerChanged FINAL)
    Q_PROPERTY(
        bool showsUpdateDecision READ showsUpdateDecision NOTIFY showsUpdateDecisionChanged FINAL)
    Q_PROPERTY(QString updateDecisionMessage READ updateDecisionText NOTIFY
            updateDecisionMessageChanged FINAL)
public:
    explicit UpdateBanner(updates::UpdateController &updates, QObject *parent = nullptr);

    // Can be a CONSTANT property because the reference is bound once, in the constructor.
    updates::UpdateController *status() const { return &m_updates; }
    bool showsUpdateBanner() const { return m_showsBanner; }
    bool showsUpdateDecision() const { return m_showsDecision; }
    QString updateDecisionText() const { return m_decisionMessage; }

    Q_INVOKABLE void resolveUpdateBanner();
    Q_INVOKABLE void resolveUpdateDecision(const QString &decision);

Q_SIGNALS:
    void showsUpdateBannerChanged();
    void showsUpdateDecisionChanged();
    void updateDecisionMessageChanged();

private:
    void refresh();

    // Not owned: the controller must outlive this object.
    updates::UpdateController &m_updates;
    bool m_showsBanner = false;
    bool m_showsDecision = false;
    QString m_decisionMessage;
};

} // namespace kestrove::ui::shell
