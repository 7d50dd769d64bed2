#pragma once

// New projects from templates carried in the binary: a folder made for the
// project, its files written from the template with "{{name}}" and
// "{{description}}" filled in, and nothing ever replaced.

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/embedded.hpp"

namespace tarvo_core::projects::module_util {

// The project could not be made where it was asked for; nothing was written.
class ScaffoldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A template: its full name, what it makes ("an orchestration") and the files a new project gets.
struct Template {
    std::string_view name;
    std::string_view kind;
    std::span<const files::EmbeddedFile> files;
};

// Placeholder keys ("name" for "{{name}}") and their values.
using Values = std::vector<std::pair<std::string_view, std::string_view>>;

// `text` with each "{{key}}" of `values` replaced in one pass, so a value
// holding a placeholder stays as typed. Placeholders of other keys stay.
std::string fill(std::string_view text, const Values& values);

// The text of a TOML basic string (between its quotes).
std::string toml_escaped(std::string_view text);

// The file `file_name` of a template filled in ("{{name}}" and "{{description}}",
// or the placeholders of `values`): the values written as a TOML or JSON
// string's contents in .toml and .json files, as they are elsewhere.
std::string filled_file(std::string_view file_name, std::string_view text, std::string_view name,
                        std::string_view description);
std::string filled_file(std::string_view file_name, std::string_view text, const Values& values);

// Writes a new file; one that exists is never replaced (ScaffoldError).
void write_new(const std::filesystem::path& path, const std::string& content);

// Makes the folder `name` under `location` (a leading "~" expanded) for a new
// `kind` of project and returns it. Throws ScaffoldError when the name is no
// folder name or the folder exists and holds anything.
std::filesystem::path new_project_folder(const std::string& name, const std::string& location, std::string_view kind);

// Writes a new project from `template_` into the folder `name` under
// `location`, every file filled in, and returns the folder.
std::filesystem::path scaffold(const std::string& name, const std::string& description, const std::string& location,
                               const Template& template_);

}  // namespace tarvo_core::projects::module_util
