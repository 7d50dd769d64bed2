#pragma once

// Reading the result mappings of ML jobs and the compute node's answers the
// way their Python producers expect to be read: `mapping.get(key)`, and
// `value or {}` where a missing, null or empty member takes a default. A
// member of the wrong kind throws std::invalid_argument naming what it is.

#include <string>
#include <string_view>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_cli::platform::result {

using Json = pytext::ordered_json;

// What a value is, for messages: "a mapping", "a list", "a text", "null" ...
std::string kind(const Json& value);

// The value under `key`, or nullptr when the key is missing. Throws when `mapping` is no mapping.
const Json* find(const Json& mapping, std::string_view key);

// mapping.get(key): null when the key is missing.
const Json& get(const Json& mapping, std::string_view key);

// The value under `key`; a missing key throws std::invalid_argument.
const Json& required(const Json& mapping, std::string_view key);

// `value or {}`: an empty mapping stands in for a missing, null or empty one; `what` names it in errors.
const Json& mapping_or_empty(const Json& value, std::string_view what);

// `mapping.get(key) or {}` and `mapping.get(key) or []`.
const Json& mapping_at(const Json& mapping, std::string_view key);
const Json& list_at(const Json& mapping, std::string_view key);

// `value or fallback`, as text (Python's str of the value).
std::string text_or(const Json& value, std::string fallback);

// Python's str of the value, or `fallback` when it is null (missing): 0 and "" stay as they are.
std::string text_unless_null(const Json& value, std::string fallback);

// Python's str of each item of a list.
std::vector<std::string> texts(const Json& list);

}  // namespace tarvo_cli::platform::result
