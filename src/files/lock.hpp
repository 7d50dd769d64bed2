#pragma once

// Saved files that several runs of tarvo change: each read-modify-write
// holds an advisory lock, so concurrent runs take turns instead of losing
// each other's changes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "files/files.hpp"

namespace files {

// Another run held the lock for longer than the caller would wait.
class LockBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Something other than a file where a lock file belongs (a link, a folder):
// it is neither followed nor replaced, and the message asks for it to go.
class LockFileInTheWay : public NotARegularFile {
public:
    LockFileInTheWay(const std::filesystem::path& lock_path, std::string_view what_it_is);
};

// A lock file this user may not open: the message names it and says what
// to do, instead of the system's words.
class LockFileNotPermitted : public std::filesystem::filesystem_error {
public:
    LockFileNotPermitted(const std::filesystem::path& lock_path, int error);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Holds an exclusive flock() on "<file>.lock" beside `file` for its lifetime.
// Before locking it makes the folder (private, see make_private_folder) and
// checks that secrets may be written there (require_private_folder); once
// locked, it checks that `file`, if it exists, is a regular file
// (NotARegularFile otherwise); a lock file that is not a file is
// LockFileInTheWay, one this user may not open is LockFileNotPermitted, and
// one its folder refuses (see refuses_changes) is FolderNotWritable. Waiting
// for another run gives way to Ctrl-C (exits::Interrupted); with `patience`,
// it lasts at most that long and ends in LockBusy. Readers need no lock:
// writers replace the file in one rename.
class SavedFileLock {
public:
    explicit SavedFileLock(const std::filesystem::path& file,
                           std::optional<std::chrono::milliseconds> patience = std::nullopt);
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
