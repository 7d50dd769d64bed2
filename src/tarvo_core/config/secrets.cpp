#include "tarvo_core/config/secrets.hpp"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "http/http.hpp"
#include "pytext/str.hpp"

namespace tarvo_core::config::secrets {
namespace {

std::vector<std::string> words_of(std::string_view key) {
    const auto is_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool boundary = !is_alnum(c) || (i > 0 && is_lower(key[i - 1]) && is_upper(c));
        if (boundary && !word.empty()) words.push_back(std::exchange(word, {}));
        if (is_alnum(c)) word += pytext::ascii_lower(c);
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

bool is_secret_key(std::string_view key) {
    for (const std::string& word : words_of(key)) {
        for (const char* part : {"token", "secret", "passw", "credential"})
            if (word.find(part) != std::string::npos) return true;
        if (word.ends_with("key") || word.ends_with("keys")) return true;
        if (word == "auth" || word == "authorization" || word == "pwd") return true;
    }
    return false;
}

pytext::ordered_json redacted(const pytext::ordered_json& value) {
    if (value.is_string()) return http::redact(value.get_ref<const std::string&>());
    if (value.is_array()) {
        pytext::ordered_json out = pytext::ordered_json::array();
        for (const auto& item : value) out.push_back(redacted(item));
        return out;
    }
    if (!value.is_object()) return value;
    pytext::ordered_json out = pytext::ordered_json::object();
    for (const auto& [key, item] : value.items())
        out[key] = is_secret_key(key) ? pytext::ordered_json(k_masked) : redacted(item);
    return out;
}

}  // namespace tarvo_core::config::secrets
