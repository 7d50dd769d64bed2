#pragma once

// The errors of the platform client. Every one carries a message for the user.

#include <optional>
#include <stdexcept>
#include <string>

namespace tarvo_api::common {

// Any failure of a platform request.
class APIError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform refused the request; the text is the platform's `detail`.
class APIStatusError : public APIError {
public:
    APIStatusError(int status_code, std::string detail, std::optional<std::string> code);

    int status_code;
    std::string detail;
    // The platform's error word, when it gave one.
    std::optional<std::string> code;
};

// No reply: the platform could not be reached, or did not answer in time.
class APIConnectionError : public APIError {
public:
    using APIError::APIError;
};

// A reply the client cannot read.
class APIResponseError : public APIError {
public:
    using APIError::APIError;
};

}  // namespace tarvo_api::common
