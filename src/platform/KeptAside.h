#pragma once

#include <QString>

#include <functional>

namespace kestrove::platform {

// Stored data that no longer reads is moved aside ("<file>.corrupt-<time>") rather than
// overwritten by the next save; the user is told what it was and where it went, so it does
// not look lost. The stores report; the window shows the message.
class KeptAside
{
public:
    // "<what> could not be read and are kept unchanged in <kept> (<why>)." `what` names the
    // data for the user, in the plural ("Your automations"). Without `kept` (it could not
    // be moved) the data is said to be left where it is.
    static QString message(const QString &what, const QString &kept, const QString &why);

    // From any thread; the listener hears it on the main thread.
    static void report(const QString &what, const QString &kept, const QString &why);
    static void setListener(std::function<void(const QString &message)> listener);
};

} // namespace kestrove::platform
