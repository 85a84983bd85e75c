#pragma once

// A value behind a mutex that remembers a failure. When an exception escapes
// while the value is locked, the value may be half-updated; rather than let
// later callers build on it, every later lock answers the lock's own error
// text. The exception itself still propagates to whoever can report it.

#include "base/result.h"

#include <exception>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

template<typename T>
class PoisonableMutex {
public:
    template<typename... Args>
    explicit PoisonableMutex(std::string poisoned_text, Args&&... args)
        : m_poisoned_text(std::move(poisoned_text))
        , m_value(std::forward<Args>(args)...)
    {
    }
    PoisonableMutex(PoisonableMutex const&) = delete;
    PoisonableMutex& operator=(PoisonableMutex const&) = delete;

    // Runs `action(value)` under the lock. `action` returns a Result; this
    // answers it, or the poisoned text once the mark is set.
    template<typename Action>
    auto with(Action&& action) -> std::invoke_result_t<Action, T&>
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return Error { m_poisoned_text };
        try {
            return std::forward<Action>(action)(m_value);
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    bool is_poisoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    std::string m_poisoned_text;
    mutable std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value;
};
