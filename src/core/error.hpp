#pragma once
// Errors are values: a chain of context messages, outermost first.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velto {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Puts a new outermost message over the existing chain.
    Error&& context(std::string outer) &&
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error& context(std::string outer) &
    {
        chain_.insert(chain_.begin(), std::move(outer));
        return *this;
    }

    // The outermost message alone.
    const std::string& message() const { return chain_.front(); }
    // Outermost first; never empty.
    const std::vector<std::string>& chain() const { return chain_; }
    // The innermost cause.
    const std::string& root_cause() const { return chain_.back(); }

    // "outer: cause: cause" on one line.
    std::string full() const;
    // The multi-line report a program prints when it ends with an error:
    // "Error: outer", then a blank line, "Caused by:" and the causes.
    std::string report() const;

private:
    std::vector<std::string> chain_;
};

// A value or an error. Small on purpose: C++20 has no std::expected.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

    // Adds an outer message when this holds an error.
    Result&& context(std::string outer) &&
    {
        if (!ok()) std::get<1>(state_).context(std::move(outer));
        return std::move(*this);
    }

private:
    std::variant<T, Error> state_;
};

// Success without a value, or an error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

    Status&& context(std::string outer) &&
    {
        if (error_) error_->context(std::move(outer));
        return std::move(*this);
    }

private:
    std::optional<Error> error_;
};

// The text of an operating-system error number (errno on Linux, the system
// error code on Windows) as the system words it, then "(os error N)". Each
// system's side of the platform layer defines it (platform/*/error_text.cpp).
std::string system_error_text(int errnum);

} // namespace velto
