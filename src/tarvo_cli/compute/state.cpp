#include "tarvo_cli/compute/state.hpp"

#include <optional>
#include <string>

#include "files/files.hpp"
#include "files/lock.hpp"
#include "tarvo_core/paths.hpp"

namespace tarvo_cli::compute::state {
namespace {

using Json = pytext::ordered_json;

constexpr const char* k_connection = "connection";
constexpr const char* k_remembered = "remembered";

// A file that cannot be read is files::FileNotReadable, never "not
// connected": the node it names would be left running.
Json read_all() {
    const std::filesystem::path path = state_file();
    const std::optional<std::string> text = files::read_if_present(path);
    if (!text) return Json::object();
    // Every compute command reads this file first, so only removing it gets past the damage.
    const StateError damaged("The saved compute state (" + path.string() +
                             ") is damaged; remove that file, then run `tarvo compute connect`.");
    Json all;
    try {
        all = Json::parse(*text);
    } catch (const Json::parse_error&) {
        throw damaged;
    }
    if (!all.is_object()) throw damaged;
    return all;
}

// Texts from the command line may be invalid UTF-8: they are saved with U+FFFD instead of failing.
void write_all(const Json& all) {
    files::write_atomically(state_file(), all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The mapping under `key`, made afresh when it is missing or holds something else.
Json& object_at(Json& parent, const std::string& key) {
    Json& child = parent[key];
    if (!child.is_object()) child = Json::object();
    return child;
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::filesystem::path state_file() { return tarvo_core::paths::tarvo_home() / "compute_state.json"; }

std::optional<Json> load() {
    const Json all = read_all();
    const auto it = all.find(k_connection);
    if (it == all.end() || !it->is_object() || it->empty()) return std::nullopt;
    return *it;
}

void save(const Json& record) {
    const files::SavedFileLock lock(state_file());
    Json all = read_all();
    all[k_connection] = record;
    write_all(all);
}

void delete_() {
    if (!files::read_if_present(state_file())) return;  // nothing to lock: no folder is made
    const files::SavedFileLock lock(state_file());
    Json all = read_all();
    if (!all.contains(k_connection)) return;
    all.erase(k_connection);
    write_all(all);
}

std::optional<RememberedCluster> remembered_cluster(std::string_view api_url, std::string_view identity_key) {
    const Json all = read_all();
    const Json::json_pointer pointer =
        Json::json_pointer("/" + std::string(k_remembered)) / std::string(api_url) / std::string(identity_key);
    if (!all.contains(pointer)) return std::nullopt;
    const Json& entry = all.at(pointer);
    const auto id = entry.is_object() ? optional_text(entry, "id") : std::nullopt;
    if (!id) return std::nullopt;
    return RememberedCluster{*id, optional_text(entry, "name"), optional_text(entry, "controller_credential")};
}

void remember_cluster(std::string_view api_url, std::string_view identity_key, std::string_view cluster_id,
                      const std::optional<std::string>& cluster_name,
                      const std::optional<std::string>& controller_credential) {
    const files::SavedFileLock lock(state_file());
    Json all = read_all();
    Json entry = Json::object();
    entry["id"] = cluster_id;
    entry["name"] = cluster_name ? Json(*cluster_name) : Json(nullptr);
    entry["controller_credential"] = controller_credential ? Json(*controller_credential) : Json(nullptr);
    object_at(object_at(all, k_remembered), std::string(api_url))[std::string(identity_key)] = std::move(entry);
    write_all(all);
}

}  // namespace tarvo_cli::compute::state
