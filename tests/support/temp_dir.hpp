#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarvo_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Everything under `folder` by relative path: a file's bytes, "(folder)" for
// a folder, "-> <target>" for a link (not followed). What a failed command
// must leave as it found.
std::map<std::string, std::string> contents_under(const std::filesystem::path& folder);

}  // namespace tarvo_test
