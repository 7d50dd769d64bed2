#pragma once

// A file carried inside the tarvo binary (cmake/embed.cmake): its name within
// its bundle and its bytes, which live as long as the program.

#include <string_view>

namespace files {

struct EmbeddedFile {
    std::string_view name;  // relative, with "/" between folders
    std::string_view content;
};

}  // namespace files
