#pragma once

// JSON files named by the user: read whole, within the bounds of outside JSON,
// with a sentence for a path that is a folder or a file that is not JSON.

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "pytext/ordered_json.hpp"

namespace tarvo_core::config::json_file {

// "<path> is a folder; <hint>" or "<path> is not a JSON file: <why>".
class JsonFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decoded content of the file. `folder_hint` finishes the sentence for a
// folder ("--cfg takes a platform job config JSON file"). An unreadable file
// throws std::filesystem::filesystem_error.
pytext::ordered_json read(const std::filesystem::path& path, std::string_view folder_hint);

}  // namespace tarvo_core::config::json_file
