#pragma once

// The name of an error's own type, for messages that say what kind of
// failure it was.

#include <exception>
#include <string>

namespace exits {

// The dynamic type of `error`, demangled and qualified ("std::runtime_error").
std::string error_type(const std::exception& error);

}  // namespace exits
