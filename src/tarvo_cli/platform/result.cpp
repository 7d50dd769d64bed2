/*
 * Reads job results and node answers the way Python's `mapping.get(key)` and `value or {}` read
 * them. `find` is the only place that checks the container is a mapping, and `get`, `required`,
 * `mapping_at` and `list_at` all build on it. Missing or falsy members give function-local static
 * defaults, returned by reference, so callers may keep those references for the life of the
 * program. A member of the wrong kind throws std::invalid_argument, and the message uses `kind` to
 * name what was found.
 */
#include "tarvo_cli/platform/result.hpp"

#include <stdexcept>

#include "pytext/json.hpp"

namespace tarvo_cli::platform::result {
namespace {

// A default-constructed Json is null. `get` hands out a reference to it, so it has to be static
// rather than a temporary.
const Json& null_value() {
    static const Json value;
    return value;
}

const Json& empty_mapping() {
    static const Json value = Json::object();
    return value;
}

const Json& empty_list() {
    static const Json value = Json::array();
    return value;
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

}  // namespace

std::string kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            return "a mapping";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::boolean:
            return "true or false";
        case Json::value_t::null:
            return "null";
        // Every type not listed above reads as "a number", which covers the integer, unsigned and
        // floating kinds.
        default:
            return "a number";
    }
}

const Json* find(const Json& mapping, std::string_view key) {
    if (!mapping.is_object())
        throw std::invalid_argument("expected a mapping holding " + quoted(key) + ", got " + kind(mapping));
    const auto it = mapping.find(key);
    return it == mapping.end() ? nullptr : &*it;
}

const Json& get(const Json& mapping, std::string_view key) {
    const Json* value = find(mapping, key);
    return value != nullptr ? *value : null_value();
}

const Json& required(const Json& mapping, std::string_view key) {
    const Json* value = find(mapping, key);
    if (value == nullptr) throw std::invalid_argument("the compute node's answer has no " + quoted(key));
    return *value;
}

const Json& mapping_or_empty(const Json& value, std::string_view what) {
    // Anything truthy rejects gives the shared empty mapping before the kind is checked. So a
    // falsy value of another kind, such as an empty list, is never reported as wrong.
    if (!pytext::truthy(value)) return empty_mapping();
    if (!value.is_object()) throw std::invalid_argument(quoted(what) + " should be a mapping, not " + kind(value));
    return value;
}

const Json& mapping_at(const Json& mapping, std::string_view key) { return mapping_or_empty(get(mapping, key), key); }

const Json& list_at(const Json& mapping, std::string_view key) {
    const Json& value = get(mapping, key);
    if (!pytext::truthy(value)) return empty_list();
    if (!value.is_array()) throw std::invalid_argument(quoted(key) + " should be a list, not " + kind(value));
    return value;
}

// Any falsy value takes the fallback here, so 0 and "" do too. Compare text_unless_null, which
// only replaces null.
std::string text_or(const Json& value, std::string fallback) {
    return pytext::truthy(value) ? pytext::json_str(value) : std::move(fallback);
}

std::string text_unless_null(const Json& value, std::string fallback) {
    return value.is_null() ? std::move(fallback) : pytext::json_str(value);
}

// Expects an array. Each item, text or not, goes through json_str, so the number 3 becomes "3".
std::vector<std::string> texts(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(pytext::json_str(item));
    return out;
}

}  // namespace tarvo_cli::platform::result
