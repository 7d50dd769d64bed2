#pragma once

// Python's text methods on UTF-8 text. Invalid bytes are kept as they are and
// count as ordinary characters.

#include <string>
#include <string_view>
#include <vector>

namespace pytext {

// str.isspace() of one code point.
bool is_space(char32_t c);

// str.splitlines(): split at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085,
// U+2028 and U+2029; a break at the very end starts no further line; an empty
// text gives no line at all.
std::vector<std::string_view> splitlines(std::string_view text);

// str.rstrip(): the text without its trailing white space.
std::string_view rstrip(std::string_view text);

// separator.join(parts).
std::string join(std::string_view separator, const std::vector<std::string>& parts);

// str.strip(): the text without white space at either end.
std::string_view strip(std::string_view text);

// str.strip() == "": the text is empty or only white space.
bool is_blank(std::string_view text);

// For protocol words and typed answers, where only ASCII counts: the letter
// A-Z in lower case; every other byte, UTF-8 included, unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// The text without ASCII white space (space, \t, \n, \v, \f, \r) at either
// end; a view into `text`.
std::string_view ascii_trim(std::string_view text);

// str.lstrip(chars) and str.rstrip(chars) for ASCII `chars`: the text without
// any of them at its start, or at its end; a view into `text`.
std::string_view lstrip(std::string_view text, std::string_view chars);
std::string_view rstrip(std::string_view text, std::string_view chars);

}  // namespace pytext
