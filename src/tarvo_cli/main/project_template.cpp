/*
 * Escapes text for TOML basic strings and fills "{{key}}" placeholders in templates in a single
 * left-to-right pass.
 */
#include "tarvo_cli/main/project_template.hpp"

#include <cstdio>

namespace tarvo_cli::main::project_template {

std::string toml_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A quote and a backslash get a leading backslash; other printable bytes and bytes of 0x80
        // and above, which include UTF-8, are copied unchanged.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string filled(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        // Only at a "{{" are the keys tried, in their order, with the first match winning; the
        // copied value is never rescanned, so name="{{x}}" fills "{{name}}" as "{{x}}".
        if (text.substr(at).starts_with("{{")) {
            for (const auto& [key, value] : values) {
                const std::string placeholder = "{{" + std::string(key) + "}}";
                if (text.substr(at).starts_with(placeholder)) {
                    out += value;
                    at += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A "{{" that matches no key is copied one byte at a time, so it stays in the output.
        if (!replaced) out += text[at++];
    }
    return out;
}

}  // namespace tarvo_cli::main::project_template
