#pragma once

// What a .tar.gz holds, read with libarchive (linked by the tests, never by the product).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tarvo_test {

struct TarEntry {
    char kind = '?';  // 'f' file, 'd' folder, 'l' symbolic link
    std::uint32_t mode = 0;
    std::int64_t mtime = 0;
    std::string content;  // a file's bytes
    std::string target;   // a link's target
};

// Every entry of the archive by its name; fails the test when it cannot be read.
std::map<std::string, TarEntry> read_tar_gz(const std::filesystem::path& archive);

}  // namespace tarvo_test
