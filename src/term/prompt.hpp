#pragma once

// Questions that take a typed answer: text, whole numbers, decimals, yes/no.
// Each prints its question on the console and reads one line of the
// terminal's input; answers that do not fit are refused and asked again.
// The end of input raises exits::Abort; Ctrl-C raises exits::Interrupted.
// When the input does not echo (a pipe), the answer is echoed so that the
// output reads like a transcript.

#include <optional>
#include <string>
#include <string_view>

#include "term/console.hpp"

namespace term {

// A line of text as typed; Enter alone takes `default_answer` (and asks again when there is none).
std::string ask_text(const Console& console, std::string_view question,
                     const std::optional<std::string>& default_answer = std::nullopt);

struct IntBounds {
    std::optional<long long> minimum;  // at least
    std::optional<long long> maximum;  // at most
};

// A whole number (digits with an optional sign, blanks around allowed) within `bounds`; Enter
// alone takes the default.
long long ask_int(const Console& console, std::string_view label, long long default_answer, IntBounds bounds = {});
// The same with a default given as text, taken on Enter as if typed: a default that is no
// whole number (one an outside peer reported) is refused until a whole number is typed.
long long ask_int(const Console& console, std::string_view label, std::string_view default_text, IntBounds bounds = {});

struct FloatBounds {
    std::optional<double> above;    // greater than
    std::optional<double> maximum;  // at most
};

// A finite decimal number (decimal or exponent notation) within `bounds`; Enter alone takes the
// default, offered with six significant digits.
double ask_float(const Console& console, std::string_view label, double default_answer, FloatBounds bounds = {});

// A yes/no question; Enter alone takes `default_answer`.
bool confirm(const Console& console, std::string_view question, bool default_answer = false);

// The same, defaulting to no; no raises exits::Abort.
void confirm_or_abort(const Console& console, std::string_view question);

}  // namespace term
