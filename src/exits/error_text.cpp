/*
 * Returns a TextError's stored message over what(), so NUL bytes survive.
 */
#include "exits/error_text.hpp"

namespace exits {

std::string error_text(const std::exception& error) {
    if (const auto* text_error = dynamic_cast<const TextError*>(&error)) return text_error->message();
    return error.what();
}

}  // namespace exits
