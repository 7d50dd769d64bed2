#pragma once

// An error's whole text. what() is a C string: it ends at a NUL byte, which a
// child's output quoted in an error may hold. Such an error derives from
// TextError, and whoever shows an error that may be one shows error_text().

#include <exception>
#include <stdexcept>
#include <string>

namespace exits {

// An error whose text is kept whole, NUL bytes included.
class TextError : public std::runtime_error {
public:
    explicit TextError(const std::string& message) : std::runtime_error(message), m_message(message) {}
    // The whole text.
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// The whole text of `error`: a TextError's message(), else what().
std::string error_text(const std::exception& error);

}  // namespace exits
