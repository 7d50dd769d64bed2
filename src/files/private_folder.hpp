#pragma once

// Folders that hold secrets: made private whatever the umask, and checked
// before a secret is written into them.

#include <filesystem>
#include <stdexcept>

namespace files {

// A folder that users other than its owner could write into: a file saved
// there could be swapped or read by them.
class UnsafeFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates `folder` and its missing parents with mode 0700, whatever the
// umask. Folders that exist already keep their mode. Throws
// std::filesystem::filesystem_error (FolderNotWritable when a folder may not
// be made in its parent).
void make_private_folder(const std::filesystem::path& folder);

// Throws UnsafeFolderError when `folder` belongs to another user (root
// aside) or its group or others may write into it.
void require_private_folder(const std::filesystem::path& folder);

}  // namespace files
