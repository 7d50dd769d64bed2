/*
 * Checks simulator projects and renders what the checks found. validate_files inspects a project
 * folder, its pyproject.toml and its README, and returns blocking issues and warnings as two
 * lists. format_issues turns a check-name-to-result JSON object into Markdown; findings and
 * finding_item lay out each failed check's findings as list items. as_compute_sees rebuilds a JSON
 * value so that unsigned integers become signed integers or doubles. count_variables and
 * _to_compute_space read space entries and descriptions.
 */
#include "tarvo_core/projects/sim_validator_util.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <vector>

#include <toml++/toml.h>

#include "pytext/json.hpp"
#include "pytext/str.hpp"

namespace tarvo_core::projects::sim_validator_util {
namespace {

using Json = pytext::ordered_json;

std::string text_form(const Json& item) {
    // Texts appear bare, without quotes. Anything else is written as JSON, so 3 shows as 3 and a
    // list keeps its brackets.
    return item.is_string() ? item.get<std::string>() : pytext::json_dumps(item);
}

// One finding as a list item; its further lines stay inside the item.
std::string finding_item(const Json& item) {
    std::string out = "- ";
    for (const char c : text_form(item)) {
        out += c;
        // Two spaces after each line feed keep the following lines under the item: "a\nb" becomes
        // "- a\n  b".
        if (c == '\n') out += "  ";
    }
    return out;
}

// A list gives one item per element. Any other value gives one item when pytext::truthy accepts
// it, and none otherwise.
std::vector<std::string> findings(const Json& found) {
    std::vector<std::string> items;
    if (found.is_array()) {
        for (const auto& item : found) items.push_back(finding_item(item));
    } else if (pytext::truthy(found)) {
        items.push_back(finding_item(found));
    }
    return items;
}

constexpr std::string_view k_serve_example =
    R"(serve = ["python3", "serve.py", "--host", "{host}", "--port", "{port}"])";

// The serve command's items when it is a non-empty list of texts.
std::optional<std::vector<std::string>> serve_argv(const toml::node* serve) {
    const toml::array* items = serve == nullptr ? nullptr : serve->as_array();
    if (items == nullptr || items->empty()) return std::nullopt;
    std::vector<std::string> argv;
    for (const toml::node& item : *items) {
        if (!item.is_string()) return std::nullopt;
        // is_string was checked just above, so value yields a text here.
        argv.push_back(*item.value<std::string>());
    }
    // An empty first item is refused, since that item names the program to run.
    if (argv.front().empty()) return std::nullopt;
    return argv;
}

// Any error while listing the folder stops the loop and reads as no README. The prefix "readme" is
// matched without regard to case, so README.md and Readme.txt both count. A folder named readme
// does not count, because is_regular_file is checked.
bool has_readme(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (pytext::ascii_lower(it->path().filename().string()).starts_with("readme") && it->is_regular_file(ec))
            return true;
    }
    return false;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> validate_files(const std::string& path) {
    std::vector<std::string> issues;
    std::vector<std::string> warnings;
    const std::filesystem::path folder(path);
    const std::filesystem::path file = folder / "pyproject.toml";
    std::error_code ec;
    // A path that is not a folder ends the check at once, with no warnings, not even the README
    // one.
    if (!std::filesystem::is_directory(folder, ec)) {
        issues.push_back("'" + path + "' is not a folder");
        return {issues, warnings};
    }
    if (!std::filesystem::is_regular_file(file, ec)) {
        issues.push_back("No pyproject.toml in '" + path + "': a sim project declares there how it is served");
    } else {
        toml::table table;
        bool parsed = true;
        try {
            table = toml::parse_file(file.string());
        } catch (const toml::parse_error& e) {
            std::ostringstream where;
            where << e.source().begin;
            issues.push_back("pyproject.toml is not valid TOML (" + std::string(e.description()) + " at " +
                             where.str() + ")");
            parsed = false;
        }
        if (parsed) {
            const toml::node* serve = table.at_path("tool.tarvo.serve").node();
            // argv is worked out before the table check, but it is used only when the [tool.tarvo]
            // table exists.
            const auto argv = serve_argv(serve);
            if (table.at_path("tool.tarvo").as_table() == nullptr) {
                issues.push_back(
                    "pyproject.toml has no [tool.tarvo] table; add one with the command that serves "
                    "the sim: " +
                    std::string(k_serve_example));
            } else if (!argv) {
                // Whether serve is null separates a missing command from one that is present but
                // not a non-empty list of texts.
                issues.push_back(std::string(serve == nullptr ? "[tool.tarvo] has no serve command"
                                                              : "[tool.tarvo] serve is not a list of texts") +
                                 "; it names the program and its arguments: " + std::string(k_serve_example));
            } else if (const std::filesystem::path program(argv->front());
                       program.is_relative() && argv->front().find('/') != std::string::npos &&
                       !std::filesystem::is_regular_file(folder / program, ec)) {
                issues.push_back("[tool.tarvo] serve runs '" + argv->front() + "', which is not in the project");
            }
            // This warning is raised whether or not the issues above were found.
            if (!table.at_path("project.name").is_string())
                warnings.push_back("pyproject.toml has no [project] name; reports name the sim after its folder");
        }
    }
    if (!has_readme(folder))
        warnings.push_back("No README: describe the sim, its spaces and its settings for those who use it");
    return {issues, warnings};
}

std::optional<std::int64_t> count_variables(const Json& entry) {
    // Lists and objects count their members; null, numbers, texts and truth values give nullopt.
    if (entry.is_array() || entry.is_object()) return static_cast<std::int64_t>(entry.size());
    return std::nullopt;
}

std::string format_issues(const Json& issues, int level) {
    // At level 2 the heading is "## Checks", and each failed check gets "###".
    const std::string heading(static_cast<std::size_t>(level), '#');
    std::string out = heading + " Checks\n\n";
    // For example, at level 2 an empty or non-object input gives "## Checks\n\nNo checks ran."
    if (!issues.is_object() || issues.empty()) return out + "No checks ran.";

    std::string passed;
    std::string failed;
    for (const auto& [name, check] : issues.items()) {
        // A check that is not an object, or has no "issues", reads as null and is listed as
        // passed.
        const Json found = check.is_object() ? check.value("issues", Json()) : Json();
        if (!pytext::truthy(found)) {
            passed += (passed.empty() ? "" : ", ") + ("`" + name + "`");
            continue;
        }
        const bool blocking = check.is_object() && pytext::truthy(check.value("is_blocking", Json()));
        failed += "\n\n" + heading + "# " + (blocking ? "❌" : "⚠️") + " `" + name + "`\n";
        for (const auto& item : findings(found)) failed += "\n" + item;
    }
    // With nothing passed, dropping the first two line feeds puts the first failed section
    // straight after the heading's blank line. Worked case:
    // {"a":{"issues":[]},"b":{"issues":["x"],"is_blocking":true}} at level 2 gives "## Checks\n\n✅
    // Passed: `a`\n\n### ❌ `b`\n\n- x".
    if (passed.empty()) return out + failed.substr(2);
    return out + "✅ Passed: " + passed + failed;
}

// Throws SpaceError when the description is not a valid space.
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
            // For example, an unsigned 5 becomes the signed 5, and 18446744073709551615 becomes a
            // double near 1.8e19.
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(n);
            return static_cast<double>(n);
        }
        // Signed integers, floats, truth values, texts and null come back unchanged.
        default:
            return value;
    }
}

}  // namespace tarvo_core::projects::sim_validator_util
