#pragma once

#include <QObject>

#include <utility>

namespace kestrove::ui::shell {

// Stores a presenter's derived value and announces it through its own signal, only when it
// reads differently than before: an upstream change that leaves the value as it was wakes
// none of its bindings.
template <typename Owner, typename T>
void publish(Owner *owner, T &stored, T value, void (Owner::*signal)())
{
    if (stored == value)
        return;
    stored = std::move(value);
    Q_EMIT(owner->*signal)();
}

} // namespace kestrove::ui::shell
