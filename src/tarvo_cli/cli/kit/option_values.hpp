#pragma once

// Option values converted as the command line gives them, with the
// framework's wording for a bad one, and the uuid parser. Free of the command
// framework, so modules that only read values need not include it.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_cli::cli {

using OptionalText = std::optional<std::string>;

// The whole number `text` holds as Python's int() reads it (blanks around, a
// sign, "_" between digits); absent for anything else or beyond 64 bits.
std::optional<long long> parse_whole(std::string_view text);

// The option value `text` as a whole number; otherwise a usage error about `option`.
long long whole_number(const std::string& text, const char* option);

// The option value `text` as a whole number within [minimum, maximum] (no
// maximum when absent); otherwise a usage error about `option`.
long long bounded(const std::string& text, const char* option, long long minimum,
                  std::optional<long long> maximum = std::nullopt);

// The option value `text` as a finite number (JSON carries no infinity or NaN); otherwise a usage error.
double finite_number(const std::string& text, const char* option);

// RFC 4122 text in any of the forms a uuid parser takes (hyphens anywhere,
// braces, a urn:uuid: prefix), as the canonical lower-case 8-4-4-4-12 text.
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace tarvo_cli::cli
