#pragma once

// Telling secrets apart in configuration that is logged or written to a report.

#include <string_view>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::config::secrets {

// The text that stands for a secret.
inline constexpr const char* k_masked = "***";

// Whether a key names a secret: one of its words (split at anything but
// letters and digits, and where a lower-case letter meets a capital) holds
// token, secret, passw or credential, ends in key(s), or is auth,
// authorization or pwd.
bool is_secret_key(std::string_view key);

// `value` with the values of secret-looking keys, at any depth, shown as
// "***", and the password of every address (scheme://user:password@host)
// shown as "***" wherever a text is one.
pytext::ordered_json redacted(const pytext::ordered_json& value);

}  // namespace tarvo_core::config::secrets
