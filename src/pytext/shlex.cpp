/*
 * Quotes text for a POSIX shell. Text made only of safe bytes passes through unchanged; anything
 * else goes in single quotes, with each inner single quote closed, written in double quotes and
 * opened again.
 */
#include "pytext/shlex.hpp"

namespace pytext {
namespace {

bool is_safe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shlex_quote(std::string_view text) {
    // Empty text never counts as safe, so it comes out as the two quotes ''.
    bool safe = !text.empty();
    for (const char c : text) safe = safe && is_safe(c);
    if (safe) return std::string(text);
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\"'\"'";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace pytext
