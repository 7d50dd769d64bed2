#pragma once

// A folder's tree into an archive: what the packaging of a project and the
// context of an image build share.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/walk.hpp"
#include "tarball/tarball.hpp"

namespace tarball {

// What goes in of what the walk meets.
struct TreeRules {
    // Whether it goes in; a folder left out is not entered. Everything when unset.
    std::function<bool(const files::WalkEntry& found)> take = {};
    // The target a link goes in with, nothing to leave it out; its own when unset.
    std::function<std::optional<std::string>(const files::WalkEntry& link, const std::string& target)> link_target = {};
    // False writes every time as 0, so the same files make the same archive.
    bool keep_times = true;
};

// Adds everything under the open folder `root_fd`, named relative to it:
// folders, regular files and symbolic links (never followed); anything else
// is left out. `root` is the folder as errors name it. A stop request
// (exits::check_interrupt) ends it with exits::Interrupted between entries
// and between the pieces of a file. Throws Error (also for anything that
// vanishes or shrinks while it is archived, naming it relative to `root`),
// std::filesystem::filesystem_error ("cannot read", "cannot read the link")
// or files::NotARegularFile for a file swapped for something else meanwhile.
void add_tree(Writer& writer, int root_fd, const std::filesystem::path& root, const TreeRules& rules = {});

}  // namespace tarball
