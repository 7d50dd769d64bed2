/*
 * Reads, creates and publishes guidance items, each a folder holding the manifest (MANIFEST) and,
 * for a reward item, a code file. read_manifest checks the manifest: a name, a type, and either a
 * reward file inside the folder or conditions. Each problem it finds is a GuidanceManifestError.
 * create makes a new folder with a starter manifest. publish reads the manifest, uploads any
 * reward file, then creates the item or updates the one with the same name and type. Paths are
 * joined as text by joined; messages show folders through shown_folder.
 */
#include "tarvo_cli/flows/guidance.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "files/files.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/projects/module_util.hpp"
#include "utf8/casing.hpp"
#include "utf8/utf8.hpp"

namespace tarvo_cli::flows::guidance {
namespace {

namespace fs = std::filesystem;
namespace module_util = tarvo_core::projects::module_util;

// Messages show this text while is_type checks TYPES, so the two must name the same types.
constexpr std::string_view k_types_text = "goal, constraint, successCriteria, reward";

bool is_type(const std::string& kind) { return std::find(TYPES.begin(), TYPES.end(), kind) != TYPES.end(); }

// The manifest's text as JSON. Text that is not UTF-8 is no JSON either.
Json parsed(const std::string& text) {
    // Limit errors and parse errors both get this prefix; other exceptions pass through unchanged.
    const std::string prefix = std::string(MANIFEST) + " is not valid JSON: ";
    try {
        return pytext::json_loads(text);
    } catch (const pytext::JsonLimitError& error) {
        throw GuidanceManifestError(prefix + "the document " + error.what());
    } catch (const nlohmann::json::exception& error) {
        // The parser quotes what it last read, which may be bytes that are not UTF-8.
        throw GuidanceManifestError(prefix + utf8::sanitize(pytext::json_error_text(error)));
    }
}

// The pointer points into `object` and is valid only while `object` lives unchanged.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A manifest value as a message quotes it: a text between quotes, null as None.
std::string literal(const Json& value) {
    // A text such as a.py is quoted by repr; other values, such as 3, are shown through json_str.
    return value.is_string() ? pytext::repr(value.get<std::string>()) : pytext::json_str(value);
}

// True when `file` resolves, links followed, to a place inside the folder `path`.
bool lies_inside(const std::string& path, const fs::path& file) {
    // canonical needs both paths to exist; any error gives false.
    std::error_code error;
    const fs::path folder = fs::canonical(path.empty() ? "." : path, error);
    if (error) return false;
    const fs::path target = fs::canonical(file, error);
    if (error) return false;
    // Whole path components are compared, so /a/bc is not inside /a/b. `target` must be longer
    // than the folder, so the folder itself does not count as inside.
    auto [in_folder, in_target] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return in_folder == folder.end() && in_target != target.end();
}

// A missing "file" defaults to DEFAULT_REWARD_FILE. The value must be text naming a regular file
// that resolves inside the folder. A non-text value, a missing file, a folder or a path outside
// all throw with the value quoted. The name is returned as written, not joined.
std::string reward_file(const std::string& path, const Json& manifest, const std::string& folder) {
    const Json* given = member(manifest, "file");
    const Json file = given != nullptr ? *given : Json(std::string(DEFAULT_REWARD_FILE));
    std::error_code error;
    if (file.is_string()) {
        const fs::path joined_path = joined(path, file.get<std::string>());
        if (fs::is_regular_file(joined_path, error) && lies_inside(path, joined_path)) return file.get<std::string>();
    }
    throw GuidanceManifestError("The reward file " + literal(file) + " is not in " + folder);
}

// Makes the item folder itself exclusively: a folder that appeared meanwhile is never written into.
void make_item_folder(const std::string& item) {
    const fs::path folder(item);
    // Parent folders may already exist; only the last folder has to be new.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
    std::error_code error;
    // create_directory returns false with no error when the folder already exists. Both that case
    // and EEXIST mean "already exists"; any other error is a filesystem_error.
    if (!fs::create_directory(folder, error)) {
        if (!error || error == std::errc::file_exists) throw GuidanceManifestError(item + " already exists");
        throw fs::filesystem_error("cannot create the folder", folder, error);
    }
}

}  // namespace

std::string shown_folder(const std::string& path) {
    // The lone slash is kept (size above 1); for example "proj/./sub/" becomes the absolute path
    // of proj/sub with no trailing slash.
    std::string folder = (path.empty() ? fs::current_path() : fs::absolute(path)).lexically_normal().string();
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

// An absolute name replaces the path, and an empty path leaves the name relative. For example
// ("a", "b") and ("a/", "b") both give "a/b", and ("x", "/y") gives "/y".
std::string joined(const std::string& path, const std::string& name) {
    if (name.starts_with('/')) return name;
    if (path.empty() || path.ends_with('/')) return path + name;
    return path + "/" + name;
}

// The name is lowered first. The bytes of each alphanumeric character are kept; any other
// character, or an invalid byte, becomes '-'. Dashes at the ends are cut, inner runs stay. "My
// Goal!" gives "my-goal"; a name of only spaces gives "guidance".
std::string folder_name(std::string_view name) {
    const std::string lowered = utf8::lower(name);
    std::string out;
    for (std::size_t pos = 0; pos < lowered.size();) {
        const std::size_t start = pos;
        const char32_t c = utf8::next(lowered, pos);
        // next returns k_replacement for invalid bytes; the character counts as valid only when
        // the bytes read really are an encoded U+FFFD.
        const bool valid = c != utf8::k_replacement || lowered.compare(start, pos - start, "\xEF\xBF\xBD") == 0;
        if (valid && utf8::is_alnum(c)) {
            out.append(lowered, start, pos - start);
        } else {
            out += '-';
        }
    }
    const std::size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return "guidance";
    // The span runs from the first to the last non-dash character inclusive, hence the +1.
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

GuidanceManifest read_manifest(const std::string& path) {
    const std::string folder = shown_folder(path);
    const fs::path manifest_path = joined(path, std::string(MANIFEST));
    std::error_code error;
    // The error_code form makes a path that cannot be checked count as missing instead of
    // throwing.
    if (!fs::is_regular_file(manifest_path, error)) {
        throw GuidanceManifestError("No guidance.json in " + folder + " (create one with `tarvo guidance new`)");
    }
    const Json manifest = parsed(files::read_file(manifest_path));
    if (!manifest.is_object()) throw GuidanceManifestError("guidance.json must be a JSON object");

    const Json* name = member(manifest, "name");
    if (name == nullptr || !name->is_string() || pytext::is_blank(name->get<std::string>())) {
        throw GuidanceManifestError("guidance.json needs a non-empty \"name\"");
    }
    const Json* type = member(manifest, "type");
    if (type == nullptr || !type->is_string() || !is_type(type->get<std::string>())) {
        throw GuidanceManifestError("guidance.json \"type\" must be one of: " + std::string(k_types_text));
    }
    // The name is kept without its surrounding blanks; the type is kept as given.
    GuidanceManifest out{.name = std::string(pytext::strip(name->get<std::string>())),
                         .type = type->get<std::string>()};

    // A reward item needs a file and no conditions; every other type needs conditions and no file.
    if (out.type == "reward") {
        if (member(manifest, "conditions") != nullptr) {
            throw GuidanceManifestError("A reward item is code: give it a \"file\", not \"conditions\"");
        }
        out.reward_file = reward_file(path, manifest, folder);
        return out;
    }
    if (member(manifest, "file") != nullptr) {
        throw GuidanceManifestError("Only a reward item has a \"file\"; a " + out.type + " has \"conditions\"");
    }
    const Json* conditions = member(manifest, "conditions");
    // One condition object or a list of them; an empty list passes, which is what create writes.
    if (conditions == nullptr || !(conditions->is_object() || conditions->is_array())) {
        throw GuidanceManifestError("A " + out.type + " item needs \"conditions\" (a condition or a list of them)");
    }
    out.conditions = *conditions;
    return out;
}

std::string create(const std::string& name, const std::string& kind, const std::string& location) {
    if (!is_type(kind)) throw GuidanceManifestError("type must be one of: " + std::string(k_types_text));
    std::string item = joined(location, folder_name(name));
    std::error_code error;
    // symlink_status makes even a dangling link count as existing; make_item_folder checks again
    // at the moment of creation.
    if (fs::exists(fs::symlink_status(item, error))) throw GuidanceManifestError(item + " already exists");
    make_item_folder(item);

    // The manifest keeps the name as given, not the folder name derived from it.
    Json manifest = {{"name", name}, {"type", kind}};
    if (kind == "reward") {
        manifest["file"] = std::string(DEFAULT_REWARD_FILE);
        module_util::write_new(joined(item, std::string(DEFAULT_REWARD_FILE)), std::string(REWARD_TEMPLATE));
    } else {
        manifest["conditions"] = Json::array();
    }
    // The manifest is written last, after any reward file.
    module_util::write_new(joined(item, std::string(MANIFEST)), pytext::json_dumps(manifest, 2) + "\n");
    return item;
}

Published publish(const tarvo_api::nocode::APINoCode& api, const std::string& path, const std::string& organization_id,
                  const std::string& project_id) {
    // The manifest is checked before any upload, so a bad manifest sends nothing.
    const GuidanceManifest manifest = read_manifest(path);
    const auto& library = api.projects.guidance;
    std::optional<std::string> data_url;
    // Uploaded before the lookup, so its data URL goes into the create or the update alike.
    if (manifest.reward_file) {
        data_url = library.upload_reward_file(organization_id, project_id, joined(path, *manifest.reward_file));
    }
    // The lookup matches both name and type, so the same name under another type creates a new
    // item.
    const auto existing = library.get_by_name(organization_id, project_id, manifest.name, manifest.type);
    const tarvo_api::services::guidance::ItemContent content{.conditions = manifest.conditions, .data_url = data_url};
    if (!existing) {
        // The flag is true when a new item was made and false when an existing one was updated.
        return {library.create(organization_id, project_id, manifest.type, manifest.name, content), true};
    }
    return {library.update(organization_id, project_id, existing->id, content), false};
}

}  // namespace tarvo_cli::flows::guidance
