#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace files {

// One thing met on a walk.
struct WalkEntry {
    int folder_fd;                // the open folder it lies in
    std::string_view name;        // its name there
    const std::string& relative;  // its path from the walk's root, "/"-separated
    const struct stat& info;      // as lstat sees it: a link is never followed
    int fd;                       // a folder's own descriptor, opened without following links; -1 otherwise
};

// Something listed on a walk that was gone by the time it was looked at or
// entered, or a folder that moved away while it was walked.
class Vanished : public std::runtime_error {
public:
    explicit Vanished(std::string relative);
    // Its path from the walk's root, "/"-separated.
    const std::string& relative() const { return m_relative; }

private:
    std::string m_relative;
};

// Says what to do with a folder once seen: true enters it. Ignored for anything else.
using WalkVisit = std::function<bool(const WalkEntry& entry)>;

// Visits everything under the open folder `root_fd` (itself not visited), each folder's names in
// byte order and a folder before what it holds. Nothing is followed through a
// link. Any depth is walked without recursion, on a few descriptors at most:
// the way back up goes through "..", which must lead to the folder the walk
// came down from. Throws Vanished, or std::filesystem::filesystem_error
// ("cannot list", "cannot read", "cannot open") naming the path under `root`,
// the folder's path as it is shown.
void walk(int root_fd, const std::filesystem::path& root, const WalkVisit& visit);

}  // namespace files
