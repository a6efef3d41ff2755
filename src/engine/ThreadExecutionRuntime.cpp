#include "engine/ThreadExecutionRuntime.h"

#include "model/Uuid.h"

namespace kestrove::engine {

ThreadExecutionRuntime::ThreadExecutionRuntime(const QDateTime &now)
    : fallbackMessageID(newFallbackMessageID())
    , lastActivityAt(now)
    , lastPersistedActivityAt(distantPast())
{
}

QString ThreadExecutionRuntime::newFallbackMessageID()
{
    return model::uuidText(model::newUuid());
}

QDateTime ThreadExecutionRuntime::distantPast()
{
    // Year 1 in UTC, as far back as anything this program compares against.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace kestrove::engine
