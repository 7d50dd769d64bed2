/*
 * Turns an orchestration's decoded JSON into a checked Orchestration, reads one from a file,
 * writes one back with organization and project ids, and draws it as a tree. from_json keeps the
 * whole JSON in m_json, so members it does not read survive to export. It writes defaults into
 * m_json and copies the name, simulator and plug-ins out into fields. env_init and policy are read
 * from the JSON through accessors that rely on those defaults. Any value of the wrong shape throws
 * OrchestrationError, which names the member and the kind of value found, and load puts the file's
 * path in front of that text.
 */
#include "tarvo_core/orchestration/orchestration.hpp"

#include <system_error>

#include "files/files.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "term/console.hpp"
#include "term/text.hpp"

namespace tarvo_core::orchestration {
namespace {

// The order in which read_simulator looks for the three members; with exactly one allowed, it only
// decides which bad member is reported first.
constexpr SimulatorSource::Kind k_kinds[] = {SimulatorSource::Kind::address, SimulatorSource::Kind::project,
                                             SimulatorSource::Kind::image};

// Gives the phrase used at the end of error messages; any value not matched by the earlier checks
// is called a number.
std::string kind_of(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_object()) return "an object";
    if (value.is_array()) return "a list";
    if (value.is_string()) return "a text";
    if (value.is_boolean()) return "a boolean";
    return "a number";
}

// Uses at(), so the member must already be present: callers check contains() or write a default
// first. Example: {"name": 3} gives "The orchestration's \"name\" must be a text that is not
// empty, not a number".
std::string text_member(const Json& object, const char* member, const std::string& where) {
    const Json& value = object.at(member);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        throw OrchestrationError(where + "\"" + member + "\" must be a text that is not empty, not " +
                                 (value.is_string() ? "an empty text" : kind_of(value)));
    return value.get<std::string>();
}

// Each present member is checked as a text before the count, so {"address": 5, "image": "x"}
// reports the bad address, and {"address": "a:1", "image": "x"} fails the exactly-one rule.
SimulatorSource read_simulator(const Json& value) {
    if (!value.is_object())
        throw OrchestrationError(
            "The orchestration's \"simulator\" must be an object naming its \"address\", "
            "\"project\" or \"image\", not " +
            kind_of(value));
    std::vector<SimulatorSource> found;
    for (const SimulatorSource::Kind kind : k_kinds) {
        SimulatorSource source{.kind = kind};
        if (value.contains(source.member())) {
            source.value = text_member(value, source.member(), "The simulator's ");
            found.push_back(source);
        }
    }
    if (found.size() != 1)
        throw OrchestrationError(
            "The orchestration's \"simulator\" must name exactly one of \"address\", "
            "\"project\" and \"image\"");
    // The count check above leaves exactly one source here; its base is set by the caller.
    return found.front();
}

// Members of a plug-in other than "type" and "name" are ignored here but stay in m_json.
std::vector<PlugIn> read_plugins(const Json& value) {
    if (!value.is_array())
        throw OrchestrationError("The orchestration's \"plugins\" must be a list, not " + kind_of(value));
    std::vector<PlugIn> plugins;
    for (const Json& item : value) {
        if (!item.is_object() || !item.contains("type") || !item.contains("name"))
            throw OrchestrationError(
                "Each of the orchestration's \"plugins\" must be an object with a \"type\" and "
                "a \"name\"");
        plugins.push_back({text_member(item, "type", "A plug-in's "), text_member(item, "name", "A plug-in's ")});
    }
    return plugins;
}

// Markup: every member comes from the file, so the whole line is escaped.
std::string policy_line(const Json& policy) {
    // Null is the policy of an orchestration that has not been trained yet; a non-object policy is
    // shown as its raw JSON text.
    if (policy.is_null()) return "not trained yet";
    if (!policy.is_object()) return term::escape(pytext::json_dumps(policy));
    // A missing kind reads "unknown". Inputs and outputs are shown only when both are present.
    std::string line = pytext::json_str(policy.value("kind", Json("unknown")));
    if (policy.contains("inputs") && policy.contains("outputs"))
        line +=
            ", " + pytext::json_str(policy["inputs"]) + " inputs → " + pytext::json_str(policy["outputs"]) + " outputs";
    if (policy.contains("cycles")) line += ", trained " + pytext::json_str(policy["cycles"]) + " cycles";
    // A best reward that is not a number is left out rather than shown.
    if (policy.contains("best_reward") && policy["best_reward"].is_number())
        line += ", best episode reward " + pytext::general(policy["best_reward"].get<double>(), 4);
    return term::escape(line);
}

}  // namespace

// The switch covers every enumerator, so the final return is reached only for a value outside the
// enum.
const char* SimulatorSource::member() const {
    switch (kind) {
        case Kind::address:
            return "address";
        case Kind::project:
            return "project";
        case Kind::image:
            return "image";
    }
    return "address";
}

// Example: value "sims/cart" read from a file in /home/u/orch gives /home/u/orch/sims/cart. An
// absolute value is kept as it is. With an empty base, the relative value stays relative to the
// current folder.
std::filesystem::path SimulatorSource::project_folder() const {
    const std::filesystem::path folder = files::expand_user(value);
    return folder.is_absolute() ? folder : base / folder;
}

// Defaults are written into m_json and not only into fields, so to_json and export_ carry them.
// The checks run in member order and the first failure is thrown.
Orchestration Orchestration::from_json(const Json& value, const std::filesystem::path& base_folder) {
    if (!value.is_object()) throw OrchestrationError("An orchestration must be a JSON object, not " + kind_of(value));
    Orchestration orchestration;
    orchestration.m_json = value;
    Json& json = orchestration.m_json;
    if (!json.contains("name")) json["name"] = "orchestration";
    orchestration.m_name = text_member(json, "name", "The orchestration's ");
    if (!json.contains("simulator"))
        throw OrchestrationError(
            "The orchestration names no \"simulator\" (its \"address\", \"project\" or "
            "\"image\")");
    orchestration.m_simulator = read_simulator(json["simulator"]);
    // Set after read_simulator, which fills only kind and value.
    orchestration.m_simulator.base = base_folder;
    // env_init() and policy() read with at(), which throws on a missing member; these defaults
    // make both present in every orchestration built here.
    if (!json.contains("env_init") || json["env_init"].is_null()) json["env_init"] = Json::object();
    if (!json["env_init"].is_object())
        throw OrchestrationError("The orchestration's \"env_init\" must be an object, not " +
                                 kind_of(json["env_init"]));
    if (!json.contains("plugins") || json["plugins"].is_null()) json["plugins"] = Json::array();
    orchestration.m_plugins = read_plugins(json["plugins"]);
    if (!json.contains("policy")) json["policy"] = nullptr;
    return orchestration;
}

// The error_code overload makes a missing path report "not a folder" instead of throwing;
// read_file then fails on it.
Orchestration Orchestration::load(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw OrchestrationError(path.string() + " is a folder; give the path of an orchestration JSON file");
    const std::string text = files::read_file(path);
    Json value;
    try {
        value = pytext::json_loads(text);
    } catch (const std::exception& e) {
        throw OrchestrationError(path.string() + " is not an orchestration JSON file: " + pytext::json_error_text(e));
    }
    try {
        return from_json(value, path.parent_path());
    } catch (const OrchestrationError& e) {
        throw OrchestrationError(path.string() + " is not an orchestration JSON file: " + e.what());
    }
}

// Works on a copy, so the ids are written to the file but never kept in the orchestration. Invalid
// UTF-8 is replaced rather than thrown, and non-ASCII is written as is.
void Orchestration::export_(const std::filesystem::path& path, const Json& organization_id,
                            const Json& project_id) const {
    Json filed = m_json;
    filed["organization_id"] = organization_id;
    filed["project_id"] = project_id;
    files::write_atomically(path, filed.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void Orchestration::draw() const { draw(term::Console()); }

// Every row but the last plug-in and the policy uses a tee. With two plug-ins the rows read "│
// ├── a: b" then "│   └── c: d".
void Orchestration::draw(const term::Console& console) const {
    // Whole lines when piped: a path or a setting is copied as it is.
    const term::PrintOptions line{.whole_when_piped = true};
    console.print("[bold]" + term::escape(m_name) + "[/bold]", line);
    // The member name is fixed text and needs no escaping; the value comes from the file and is
    // escaped.
    console.print("├── simulator: " + std::string(m_simulator.member()) + " " + term::escape(m_simulator.value), line);
    console.print("├── env_init: " + term::escape(pytext::json_dumps(env_init())), line);
    if (m_plugins.empty()) {
        console.print("├── plug-ins: none", line);
    } else {
        console.print("├── plug-ins", line);
        for (std::size_t i = 0; i < m_plugins.size(); ++i)
            console.print(std::string(i + 1 < m_plugins.size() ? "│   ├── " : "│   └── ") +
                              term::escape(m_plugins[i].type) + ": " + term::escape(m_plugins[i].name),
                          line);
    }
    console.print("└── policy: " + policy_line(policy()), line);
}

}  // namespace tarvo_core::orchestration
