#pragma once

// A folder's tree into an archive: what the packaging of a project and the
// context of an image build share.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "files/files.hpp"
#include "files/walk.hpp"
#include "tarball/tarball.hpp"

namespace tarball {

// A link that does not go in.
struct LeftOut {};
// A link that goes in as a copy of the regular file it was found to lead to:
// its names from the root down, and which file it was (files::LinkEnd's).
// It is opened down from the root, so nothing outside it can come in, and
// must still be that file.
struct CopyOfTarget {
    std::string from_root;
    dev_t device = 0;
    ino_t inode = 0;
};
// How a link goes in: not at all, as a link to this target, or as a copy.
using LinkEntry = std::variant<LeftOut, std::string, CopyOfTarget>;

// What goes in of what the walk meets.
struct TreeRules {
    // Whether it goes in; a folder left out is not entered. Everything when unset.
    std::function<bool(const files::WalkEntry& found)> take = {};
    // How a link with this target goes in; as a link to its own target when unset.
    std::function<LinkEntry(const files::WalkEntry& link, const std::string& target)> link_target = {};
    // False writes every time as 0, so the same files make the same archive.
    bool keep_times = true;
};

// Adds everything under the open folder `root_fd`, named relative to it:
// folders, regular files and symbolic links (never followed); anything else
// is left out. `root` is the folder as errors name it. A stop request
// (exits::check_interrupt) ends it with exits::Interrupted between entries
// and between the pieces of a file. Throws Error (also for anything that
// vanishes or shrinks while it is archived, and for a link to copy whose file
// is gone or another since, naming it relative to `root`),
// std::filesystem::filesystem_error ("cannot read", "cannot read the link")
// or files::NotARegularFile for a file swapped for something else meanwhile.
void add_tree(Writer& writer, int root_fd, const std::filesystem::path& root, const TreeRules& rules = {});

}  // namespace tarball
