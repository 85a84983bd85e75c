#pragma once

// Errors are values carrying the exact text that reaches the page. A layer may
// prefix the text with context, never replace it.

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string text;

    // "<strerror> (os error N)": the form the file services and agent
    // locators answer with, e.g. "No such file or directory (os error 2)".
    static Error from_os_error(int error_number);
    // "<context>: <strerror>", e.g. "open /x: Permission denied".
    static Error from_errno(std::string const& context, int error_number = errno);
    // The text when the HOME variable is missing.
    static Error missing_environment_variable();
};

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Error error)
        : m_value(std::move(error))
    {
    }

    bool has_value() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<T>(m_value); }
    T const& value() const& { return std::get<T>(m_value); }
    T&& value() && { return std::get<T>(std::move(m_value)); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    Error const& error() const { return std::get<Error>(m_value); }
    Error&& release_error() { return std::get<Error>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

struct Empty { };

// Result of an operation that gives nothing back but may fail.
using Status = Result<Empty>;
inline Status ok() { return Empty {}; }
