/*
 * Creates new project folders from templates. scaffold picks and creates the folder, then for each
 * template file fills its {{key}} placeholders and writes it. Values are escaped for TOML or JSON
 * files, chosen by the file name's suffix. Each file is created with exclusive mode, so an
 * existing file makes the call fail instead of being overwritten.
 */
#include "tarvo_core/projects/module_util.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "files/files.hpp"

namespace tarvo_core::projects::module_util {
namespace {

// The text of a JSON string (between its quotes).
std::string json_escaped(std::string_view text) {
    // Dumping a JSON string gives it with its quotes, and cutting the first and last character
    // leaves the escaped body: a"b becomes a\"b.
    const std::string quoted =
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

// Scans left to right. At each "{{", keys are tried in the order of `values` and the first match
// wins, while unknown placeholders are copied as written. Inserted values are not scanned again.
// Example: "{{name}}-x" with name "cart" gives "cart-x".
std::string fill(std::string_view text, const Values& values) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text.substr(at).starts_with("{{")) {
            for (const auto& [key, value] : values) {
                const std::string placeholder = "{{" + std::string(key) + "}}";
                if (text.substr(at).starts_with(placeholder)) {
                    out += value;
                    at += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

std::string toml_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string filled_file(std::string_view file_name, std::string_view text, std::string_view name,
                        std::string_view description) {
    return filled_file(file_name, text, {{"name", name}, {"description", description}});
}

std::string filled_file(std::string_view file_name, std::string_view text, const Values& values) {
    std::string (*escaped)(std::string_view) = nullptr;
    if (file_name.ends_with(".toml")) escaped = toml_escaped;
    if (file_name.ends_with(".json")) escaped = json_escaped;
    // Files that are neither TOML nor JSON get the values unescaped.
    if (escaped == nullptr) return fill(text, values);
    std::vector<std::string> texts;
    // With the capacity fixed, emplace_back never reallocates, so the views taken from earlier
    // strings stay valid.
    texts.reserve(values.size());  // the views below point into it
    Values escaped_values;
    for (const auto& [key, value] : values) escaped_values.emplace_back(key, texts.emplace_back(escaped(value)));
    return fill(text, escaped_values);
}

void write_new(const std::filesystem::path& path, const std::string& content) {
    // Mode "x" fails when the file exists, so checking for it and creating it happen in one step.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        if (errno == EEXIST) throw ScaffoldError(path.string() + " already exists; choose another name or location");
        throw std::system_error(errno, std::generic_category(), "could not write " + path.string());
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Saved at once because fclose may change errno; a failed write reports its own error.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written)
        throw std::system_error(written ? errno : write_error, std::generic_category(),
                                "could not write " + path.string());
}

std::filesystem::path new_project_folder(const std::string& name, const std::string& location, std::string_view kind) {
    // One folder: not empty, no "/", not "." or "..", no NUL.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw ScaffoldError("'" + name + "' can't be the name of " + std::string(kind) +
                            ": it must be a folder name, without '/'");
    std::filesystem::path folder = files::expand_user(location.empty() ? "." : location) / name;
    std::error_code error;
    // symlink_status counts a dangling link as existing. An existing empty folder, or a link to
    // one, is reused; anything else that exists is refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)) &&
        !(std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error)))
        throw ScaffoldError(folder.string() + " already exists; choose another name or location");
    // Also creates any missing folders of `location`.
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path scaffold(const std::string& name, const std::string& description, const std::string& location,
                               const Template& template_) {
    std::filesystem::path folder = new_project_folder(name, location, template_.kind);
    for (const files::EmbeddedFile& file : template_.files) {
        // A template file name may include subfolders, which are created first.
        const std::filesystem::path path = folder / std::string(file.name);
        std::filesystem::create_directories(path.parent_path());
        write_new(path, filled_file(file.name, file.content, name, description));
    }
    return folder;
}

}  // namespace tarvo_core::projects::module_util
