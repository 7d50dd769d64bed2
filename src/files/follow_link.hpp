#pragma once

// Where a symbolic link met on a walk leads, found through descriptors from
// the folder it lies in, never through a full path: the cost of following a
// link is that of its target, however deep the link lies.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/files.hpp"

namespace files {

// The text of the link `name` in the open folder `folder_fd`; nothing, with
// errno set, when it cannot be read.
std::optional<std::string> link_text(int folder_fd, const char* name);

struct LinkEnd {
    enum class Where { inside, outside, nowhere };
    Where where = Where::nowhere;
    // Inside: the shortest way there from the link's folder, "/"-separated
    // ("../data"; "." for the folder itself).
    std::string way;
    // Inside: the names from the root down to it, "/"-separated ("" for the root itself).
    std::string from_root;
    // Inside: whether it ends at a regular file, and then which one, as found.
    bool file = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Follows `target`, the text of a link in the open folder `folder_fd`, as the
// system would (links on the way followed too, at most 40 of them, the link
// itself counted), and tells whether it ends inside `root`, the canonical
// absolute path of a walk's root, of which `folder` is the link's folder
// ("/"-separated, "" for the root itself). Nowhere: something on the way is
// missing or cannot be read, or the links go round or are too many.
LinkEnd follow_link(int folder_fd, std::string_view folder, const std::filesystem::path& root, std::string_view target);

// Opens, for reading and without blocking, what `names` ("/"-separated, as
// LinkEnd's from_root) lead to down from the open folder `folder_fd`, one name
// at a time, so that a way of any length is opened. Nothing on it is followed
// through a link and nothing above `folder_fd` is reached ("..", "." or an
// empty name is refused with EINVAL). Invalid, with errno set, when it cannot
// be opened.
UniqueFd open_down(int folder_fd, std::string_view names);

}  // namespace files
