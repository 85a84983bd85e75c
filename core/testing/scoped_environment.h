#pragma once

// Test support: sets or unsets environment variables and restores each one,
// as it was before, when the object goes.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;
    ~ScopedEnvironment()
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(std::string const& name, std::string const& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(std::string const& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // Sets the value, or unsets the variable for nothing.
    void assign(std::string const& name, std::optional<std::string> const& value)
    {
        value ? set(name, *value) : unset(name);
    }

private:
    void remember(std::string const& name)
    {
        if (m_saved.contains(name))
            return;
        char const* value = std::getenv(name.c_str());
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};
