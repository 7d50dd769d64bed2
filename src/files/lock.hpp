#pragma once

// Saved files that several runs of tarvo change: each read-modify-write
// holds an advisory lock, so concurrent runs take turns instead of losing
// each other's changes.

#include <filesystem>

namespace files {

// Holds an exclusive flock() on "<file>.lock" beside `file` for its lifetime.
// Before locking it makes the folder (private, see make_private_folder) and
// checks that secrets may be written there (require_private_folder); once
// locked, it checks that `file`, if it exists, is a regular file
// (NotARegularFile otherwise). Waiting for another run gives way to Ctrl-C
// (exits::Interrupted). Readers need no lock: writers replace the file in one
// rename.
class SavedFileLock {
public:
    explicit SavedFileLock(const std::filesystem::path& file);
    ~SavedFileLock();
    SavedFileLock(const SavedFileLock&) = delete;
    SavedFileLock& operator=(const SavedFileLock&) = delete;

private:
    int m_fd = -1;
};

// Whether `file` could be saved now: the checks of SavedFileLock, and a
// temporary file created and removed beside it. Throws what saving would.
void check_savable(const std::filesystem::path& file);

}  // namespace files
