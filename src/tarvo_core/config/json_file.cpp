#include "tarvo_core/config/json_file.hpp"

#include <string>
#include <system_error>

#include "files/files.hpp"
#include "pytext/json.hpp"

namespace tarvo_core::config::json_file {

pytext::ordered_json read(const std::filesystem::path& path, std::string_view folder_hint) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw JsonFileError(path.string() + " is a folder; " + std::string(folder_hint));
    const std::string text = files::read_file(path);
    try {
        return pytext::json_loads(text);
    } catch (const std::exception& e) {
        throw JsonFileError(path.string() + " is not a JSON file: " + pytext::json_error_text(e));
    }
}

}  // namespace tarvo_core::config::json_file
