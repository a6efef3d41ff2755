/*
 * Gives two error cases wording of their own, the rest their stored text, and converts to the
 * generic error.
 */
#include "agents/ACPClientError.h"

namespace kestrove::agents {

QString ACPClientError::localizedDescription() const
{
    switch (m_case) {
    case Case::executableMissing:
        return QStringLiteral("The ") + m_text + QStringLiteral(" CLI is not installed.");
    case Case::disconnected:
        return QStringLiteral("The model runtime disconnected.");
    case Case::processFailed:
    case Case::invalidResponse:
    case Case::invalidRequest:
        break;
    }
    return m_text;
}

AgentError ACPClientError::toAgentError() const
{
    // The code is the enumerator's position, so reordering Case changes it; disconnected gives 4.
    return AgentError(domain, int(m_case), localizedDescription());
}

} // namespace kestrove::agents
