#pragma once

#include "agents/AgentClient.h"

#include <QString>

#include <variant>

namespace kestrove::agents {

// The error of the ACP client and its terminal host; its description is shown verbatim.
class ACPClientError
{
public:
    enum class Case {
        executableMissing,
        processFailed,
        invalidResponse,
        invalidRequest,
        disconnected
    };

    static ACPClientError executableMissing(const QString &runtimeName)
    {
        return { Case::executableMissing, runtimeName };
    }
    static ACPClientError processFailed(const QString &text)
    {
        return { Case::processFailed, text };
    }
    static ACPClientError invalidResponse(const QString &text)
    {
        return { Case::invalidResponse, text };
    }
    static ACPClientError invalidRequest(const QString &text)
    {
        return { Case::invalidRequest, text };
    }
    static ACPClientError disconnected() { return { Case::disconnected, QString() }; }

    Case kind() const { return m_case; }
    QString localizedDescription() const;

    // As the generic error that completions carry (domain "ACPClientError", code = case).
    AgentError toAgentError() const;
    operator AgentError() const { return toAgentError(); } // NOLINT

    static inline const QString domain = QStringLiteral("ACPClientError");

    bool operator==(const ACPClientError &) const = default;

private:
    ACPClientError(Case c, QString text)
        : m_case(c)
        , m_text(std::move(text))
    {
    }

    Case m_case;
    QString m_text;
};

// A value or an ACPClientError.
template <typename T> using ACPResult = std::variant<T, ACPClientError>;

} // namespace kestrove::agents
