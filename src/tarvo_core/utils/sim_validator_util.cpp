/*
 * Renders check results as a Markdown section and offers small JSON helpers: the size of a list or
 * object, a space_util::Space built from a description, and a deep copy whose unsigned whole
 * numbers become signed. format_issues walks the checks in their stored order. It gathers the
 * passing names on one line and gives each failing check a subheading with its findings, which
 * findings, finding_item and text_form turn into list items.
 */
#include "tarvo_core/utils/sim_validator_util.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "pytext/json.hpp"

namespace tarvo_core::utils::sim_validator_util {
namespace {

using Json = nlohmann::ordered_json;

// Strings are used as they are, without JSON quotes; any other value is written as JSON text by
// pytext::json_dumps.
std::string text_form(const Json& item) {
    return item.is_string() ? item.get<std::string>() : pytext::json_dumps(item);
}

// One finding as a list item; its further lines stay inside the item.
std::string finding_item(const Json& item) {
    // Continuation lines get two spaces so Markdown keeps them in the same item: "a\nb" becomes "-
    // a\n  b".
    std::string out = "- ";
    for (const char c : text_form(item)) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

// A list gives one item per element; any other value gives one item if pytext::truthy accepts it,
// else none.
std::vector<std::string> findings(const Json& found) {
    std::vector<std::string> items;
    if (found.is_array()) {
        for (const auto& item : found) items.push_back(finding_item(item));
    } else if (pytext::truthy(found)) {
        items.push_back(finding_item(found));
    }
    return items;
}

}  // namespace

// Lists and objects give their element count; null, numbers, strings and booleans give nothing.
std::optional<std::int64_t> count_variables(const Json& entry) {
    if (entry.is_array() || entry.is_object()) return static_cast<std::int64_t>(entry.size());
    return std::nullopt;
}

std::string format_issues(const Json& issues, int level) {
    const std::string heading(static_cast<std::size_t>(level), '#');
    std::string out = heading + " Checks\n\n";
    if (!issues.is_object() || issues.empty()) return out + "No checks ran.";

    std::string passed;
    std::string failed;
    for (const auto& [name, check] : issues.items()) {
        const Json found = check.is_object() ? check.value("issues", Json()) : Json();
        if (!pytext::truthy(found)) {
            passed += (passed.empty() ? "" : ", ") + ("`" + name + "`");
            continue;
        }
        const bool blocking = check.is_object() && pytext::truthy(check.value("is_blocking", Json()));
        failed += "\n\n" + heading + "# " + (blocking ? "❌" : "⚠️") + " `" + name + "`\n";
        for (const auto& item : findings(found)) failed += "\n" + item;
    }
    // When nothing passed, the "\n\n" that opens the first failure is dropped, since the heading
    // already ends with a blank line.
    if (passed.empty()) return out + failed.substr(2);
    return out + "✅ Passed: " + passed + failed;
}

space_util::Space _to_compute_space(const Json& description) { return space_util::Space::from_json(description); }

Json as_compute_sees(const Json& value) {
    switch (value.type()) {
        case Json::value_t::array: {
            Json out = Json::array();
            for (const Json& item : value) out.push_back(as_compute_sees(item));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [key, item] : value.items()) out[key] = as_compute_sees(item);
            return out;
        }
        case Json::value_t::number_unsigned: {
            // One signed kind of whole number, so comparisons and casts see one kind.
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(n);
            // Above the int64 maximum, for example 2^63, only a double can hold the value.
            return static_cast<double>(n);
        }
        default:
            return value;
    }
}

}  // namespace tarvo_core::utils::sim_validator_util
