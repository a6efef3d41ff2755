#pragma once

#include "engine/SessionControlsContext.h"
#include "model/AgentProvider.h"
#include "model/ProviderModelOption.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestrove::engine {

// What the selected conversation's session uses and what else can be chosen: the session
// provider, the model and effort lists with their labels and setters, the refresh of the
// option lists, and the usage refresh with the Codex manual allowance reset. Main thread
// only; the lists are filled by background jobs that report back to the main thread.
class SessionControls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeProviderLabel READ activeProviderLabel NOTIFY controlsChanged FINAL)
    Q_PROPERTY(QString sessionModelLabel READ sessionModelLabel NOTIFY controlsChanged FINAL)
    Q_PROPERTY(QString sessionEffortLabel READ sessionEffortLabel NOTIFY controlsChanged FINAL)
public:
    static inline const QString kDefaultID = QStringLiteral("default");
    static inline const QString kDefaultLabel = QStringLiteral("Default");
    static inline const QString kResetFailedPrefix
        = QStringLiteral("Could not reset Codex usage: ");
    static inline const QString kNoResetCredit
        = QStringLiteral("No Codex reset credit is currently available.");
    static inline const QString kNothingToReset
        = QStringLiteral("No current Codex allowance window is eligible for a manual reset.");

    // Where the Grok Build and Codex executables are found; tests point them elsewhere.
    struct Locators
    {
        std::function<std::optional<QString>(const std::optional<QString> &customPath)> grok;
        std::function<std::optional<QString>(const std::optional<QString> &customPath)> codex;
    };

    // The installed runtimes, found as the connectors find them.
    static Locators defaultLocators();

    explicit SessionControls(SessionControlsContext &model, QObject *parent = nullptr);
    SessionControls(SessionControlsContext &model, Locators locators, QObject *parent = nullptr);

    model::AgentProvider sessionConfigurationProvider() const;
    QString activeProviderLabel() const;
    QList<model::ProviderModelOption> sessionModelOptions() const;
    QString sessionModelLabel() const;
    QList<model::ProviderEffortOption> sessionEffortOptions() const;
    QString sessionEffortLabel() const;
    Q_INVOKABLE void setSessionModel(const QString &modelID);
    Q_INVOKABLE void setSessionEffort(const QString &effortID);
    Q_INVOKABLE void refreshSessionControls();
    // The providers' model lists that need no runtime asked, for the providers without one
    // yet: the first, synchronous part of a refresh.
    void addConnectorOptions();
    Q_INVOKABLE void refreshSessionUsage();
    Q_INVOKABLE void resetSessionUsage();

    // The list used whenever no better effort list is known.
    static QList<model::ProviderEffortOption> fallbackEfforts();
    // "xhigh" becomes "Xhigh", "very high" becomes "Very High".
    static QString capitalizedWords(const QString &id);

    void setLocators(Locators locators) { m_locators = std::move(locators); }

    // What its owner announces, wired by the owner: a setting, the selection or the shown
    // run state changed; the list changed; one conversation changed.
    void announce();
    void workspacesChanged();
    void threadChanged(const QUuid &workspaceID, const QUuid &threadID);

Q_SIGNALS:
    // The provider, the routing, the option lists or the selected conversation's choices
    // changed: the labels and lists may read anew. A streamed chunk is none of these.
    void controlsChanged();

private:
    QString selectedModelID(model::AgentProvider provider) const;
    QString selectedEffortID(model::AgentProvider provider) const;
    QList<model::ProviderModelOption> connectorOptions(model::AgentProvider provider) const;
    void finishReset(bool succeeded, const QString &outcomeOrError);
    // The selected conversation's part in the controls: its last provider and its model
    // and effort choices.
    struct Choices
    {
        std::optional<model::AgentProvider> lastProvider;
        std::optional<QMap<QString, QString>> models;
        std::optional<QMap<QString, QString>> efforts;
        bool operator==(const Choices &) const = default;
    };
    Choices selectedChoices() const;

    SessionControlsContext &m_model;
    Locators m_locators;
    Choices m_shownChoices;
};

} // namespace kestrove::engine
