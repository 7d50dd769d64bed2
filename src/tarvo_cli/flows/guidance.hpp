#pragma once

// Guidance items (a goal, a constraint, success criteria or a reward) as
// folders on the user's machine: the manifest "guidance.json", and for a
// reward its code. Scaffolds an item, reads and checks its manifest, and
// publishes it to a project's guidance library. Prints nothing.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tarvo_api/contract/records.hpp"
#include "tarvo_api/nocode.hpp"

namespace tarvo_cli::flows::guidance {

using Json = pytext::ordered_json;

inline constexpr std::string_view MANIFEST = "guidance.json";
inline constexpr std::string_view DEFAULT_REWARD_FILE = "reward.py";
inline constexpr std::array<std::string_view, 4> TYPES = {"goal", "constraint", "successCriteria", "reward"};

// The reward code that `create` scaffolds, for the user to edit.
inline constexpr std::string_view REWARD_TEMPLATE =
    "from typing import Dict\n"
    "\n"
    "from tarvo_core import AgentTeacher\n"
    "\n"
    "\n"
    "class Reward(AgentTeacher):\n"
    "    async def compute_reward(self, transformed_sensors: Dict, action, sim_reward):\n"
    "        \"\"\"The reward for one step - higher is better. `transformed_sensors`\n"
    "        holds your sensor values by name.\"\"\"\n"
    "        return float(sim_reward)\n";

// The directory's guidance.json is missing or invalid. The message is for the user, whole.
class GuidanceManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a manifest says, once its shape is checked.
struct GuidanceManifest {
    std::string name;                                       // trimmed, never empty
    std::string type;                                       // one of TYPES
    std::optional<Json> conditions = std::nullopt;          // an object or an array; not for a reward
    std::optional<std::string> reward_file = std::nullopt;  // as written; only for a reward

    bool operator==(const GuidanceManifest&) const = default;
};

// The manifest of the item folder `path`, checked. GuidanceManifestError for
// every fault of shape, of which a reward file that does not lie inside the
// folder is one; a manifest that cannot be read passes its error on.
GuidanceManifest read_manifest(const std::string& path);

// Makes a new item folder for `name` in `location` (its manifest, and for a
// reward the code) and returns its path as formed, "./avoid-walls". An
// existing folder is never written into. What was made stays when a later step fails.
std::string create(const std::string& name, const std::string& kind, const std::string& location = "./");

struct Published {
    tarvo_api::contract::records::GuidanceItem item;
    bool created = false;  // false: the project's item of that name and type was updated
};

// Publishes the item folder `path` to the project: uploads a reward's code,
// then updates the item of the same name and type, or creates it. Stops at
// the first failure (an uploaded file stays).
Published publish(const tarvo_api::nocode::APINoCode& api, const std::string& path, const std::string& organization_id,
                  const std::string& project_id);

// The folder of a message: `path` made absolute and normalised without resolving links.
std::string shown_folder(const std::string& path);

// `path` joined with `name` as the manifest's paths are joined: an absolute name replaces it.
std::string joined(const std::string& path, const std::string& name);

// The folder name that `create` makes of an item's name: "Über 9000" gives "über-9000".
std::string folder_name(std::string_view name);

}  // namespace tarvo_cli::flows::guidance
