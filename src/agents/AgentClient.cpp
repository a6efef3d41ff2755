/*
 * Builds the generic error from a typed runtime error or from plain domain, code and text, and
 * tells whether it means a usage limit: by kind if typed, else by wording.
 */
#include "agents/AgentClient.h"

namespace kestrove::agents {

AgentError::AgentError(const AgentRuntimeError &error)
    : m_domain(runtimeErrorDomain)
    , m_code(int(error.kind))
    , m_description(error.message)
    , m_runtime(error)
{
}

AgentError::AgentError(QString domain, int code, QString description)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
{
}

bool AgentError::isUsageLimitFailure() const
{
    return agents::isUsageLimitFailure(*this);
}

bool isUsageLimitDescription(const QString &description)
{
    const QString text = description.toLower();
    if (text.contains(QLatin1String("usage limit")) || text.contains(QLatin1String("rate limit"))
        || text.contains(QLatin1String("quota")))
        return true;
    // The word alone is not enough: "Allowance reached" matches, "allowance updated" does not.
    if (text.contains(QLatin1String("allowance")))
        return text.contains(QLatin1String("exhaust")) || text.contains(QLatin1String("reached"));
    return false;
}

bool isUsageLimitFailure(const AgentError &error)
{
    // The kind settles it here, so a runtime error of another kind gives false even if its message
    // mentions a quota.
    if (const AgentRuntimeError *runtime = error.runtimeError())
        return runtime->kind == AgentRuntimeError::Kind::usageLimit;
    return isUsageLimitDescription(error.localizedDescription());
}

AgentClient::~AgentClient() = default;

} // namespace kestrove::agents
