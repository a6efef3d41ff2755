#pragma once

#include "agents/ACPClientError.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

namespace kestrove::agents {

class ManagedTerminal;

// The commands one ACP client runs for its agent, by terminal id. Lives on the client's
// worker thread; every operation is called there.
class TerminalManager : public QObject
{
    Q_OBJECT
public:
    // `projectPath` is where commands run unless they name a folder of their own;
    // `baseEnvironment` is what they start from (the augmented environment).
    TerminalManager(
        QString projectPath, QProcessEnvironment baseEnvironment, QObject *parent = nullptr);
    ~TerminalManager() override;

    // Starts a command from terminal/create parameters; returns the terminal id.
    ACPResult<QString> create(const QJsonObject &params);
    ACPResult<ManagedTerminal *> terminal(const QString &id) const;
    std::optional<ACPClientError> release(const QString &id);
    void releaseAll();

    qsizetype count() const { return m_terminals.size(); }

    static constexpr qint64 kDefaultOutputByteLimit = 1000000;

private:
    QString m_projectPath;
    QProcessEnvironment m_baseEnvironment;
    QHash<QString, QPointer<ManagedTerminal>> m_terminals;
};

} // namespace kestrove::agents
