#pragma once
// Exceptions must never cross Qt's event loop. Every slot of the socket layer runs its body
// through guarded(): a failure that escapes (in practice, from a program handler connected to one
// of our signals that did not catch it) is logged and stops there.

#include <QDebug>
#include <exception>

namespace plsr::net {

template <typename Body> void guarded(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& failure) {
        qWarning("%s: uncaught failure: %s", where, failure.what());
    } catch (...) {
        qWarning("%s: uncaught failure", where);
    }
}

} // namespace plsr::net
