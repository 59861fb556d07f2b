#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <variant>

// A failure that reaches the user: the program's own message (the text users know) and the cause
// underneath it (an errno text, an HTTP status, a TLS verdict), shown as detail.
struct Error
{
    QString message;
    QString detail;

    // "message" alone, or "message\ndetail": for a terminal or a log line.
    QString text() const { return detail.isEmpty() ? message : message + QLatin1Char('\n') + detail; }
};

// A lower routine's failure told in the caller's own words: `message`, with everything the lower
// routine said (its message names the file, its detail gives the cause) as the detail.
inline Error withMessage(const QString& message, const Error& cause)
{
    return Error{message, cause.text()};
}

// The outcome of a routine that can fail: a value or an Error. The caller must look at it.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only for a value the caller may do without (a damaged setting shown empty).
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // Reading the error of a success is a programming error.
    const Error& error() const
    {
        Q_ASSERT(!ok());
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

// For routines that return nothing but can fail.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const
    {
        Q_ASSERT(!ok());
        return *m_error;
    }

private:
    std::optional<Error> m_error;
};

using Status = Result<void>;
