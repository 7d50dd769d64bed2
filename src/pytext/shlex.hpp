#pragma once

// Quoting text for a POSIX shell, as Python's shlex module does.

#include <string>
#include <string_view>

namespace pytext {

// shlex.quote(text): the text unchanged when it is made only of letters, digits
// and @%+=:,./_- (and is not empty); otherwise in single quotes, each single
// quote inside written '"'"'. A shell reads the result back as exactly `text`.
std::string shlex_quote(std::string_view text);

}  // namespace pytext
