#pragma once

// An orchestration: what is trained and against what. It names its
// simulator (a running one by address, a simulator project folder, or a
// container image), the settings the simulator is made with (`env_init`),
// the plug-ins it uses, and, once trained, the policy learned. The file
// format is docs/orchestrations.md.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace term {
class Console;
}

namespace tarvo_core::orchestration {

using Json = pytext::ordered_json;

// The value is not an orchestration; the text says what is wrong with it.
class OrchestrationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where the simulator of an orchestration comes from.
struct SimulatorSource {
    enum class Kind { address, project, image };
    Kind kind = Kind::address;
    std::string value;  // host:port, a project folder, or an image reference, as the file gives it
    // The folder of the file it was read from ("": the current folder).
    std::filesystem::path base;

    // "address", "project" or "image": the member that names it in the file.
    const char* member() const;
    // The project folder to start: `value` with "~" expanded, taken from
    // `base` when relative, so a file names its simulator from where it lies.
    std::filesystem::path project_folder() const;
};

struct PlugIn {
    std::string type;
    std::string name;
};

class Orchestration {
public:
    // Reads the decoded JSON of an orchestration; a relative project folder
    // in it is taken from `base_folder`. Throws OrchestrationError.
    static Orchestration from_json(const Json& value, const std::filesystem::path& base_folder = {});

    // Reads an orchestration JSON file; a relative project folder in it is
    // taken from the file's own folder. Throws OrchestrationError for a path
    // that is a folder or a file that holds no orchestration, and
    // std::filesystem::filesystem_error when the file cannot be read.
    static Orchestration load(const std::filesystem::path& path);

    const std::string& name() const { return m_name; }
    const SimulatorSource& simulator() const { return m_simulator; }
    const Json& env_init() const { return m_json.at("env_init"); }
    const std::vector<PlugIn>& plugins() const { return m_plugins; }
    // The learned policy; null until the orchestration has been trained.
    const Json& policy() const { return m_json.at("policy"); }
    void set_policy(Json policy) { m_json["policy"] = std::move(policy); }

    // The orchestration as its file holds it, members it does not know kept.
    const Json& to_json() const { return m_json; }

    // Writes the orchestration to `path`, filed under the organization and
    // project (ids as the configuration gives them, null when it gives none):
    // the file is replaced whole or left as it was.
    void export_(const std::filesystem::path& path, const Json& organization_id, const Json& project_id) const;

    // Shows the orchestration as a tree on standard output (or `console`).
    void draw() const;
    void draw(const term::Console& console) const;

private:
    Orchestration() = default;

    Json m_json;
    std::string m_name;
    SimulatorSource m_simulator;
    std::vector<PlugIn> m_plugins;
};

}  // namespace tarvo_core::orchestration
