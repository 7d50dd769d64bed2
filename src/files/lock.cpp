/*
 * Lets several runs take turns at a read-modify-write of a saved file by holding an exclusive
 * flock on a lock file beside it. The constructor first makes and checks the folder, then opens
 * the lock file without following links. When the open fails, it sorts the cause into one of the
 * typed exceptions before falling back to a generic one. Only then does it wait for the lock, and
 * once the lock is held it checks what the saved file is. The descriptor is the only state:
 * closing it in the destructor releases the lock, and check_savable runs the same steps and adds a
 * probe file.
 */
#include "files/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "files/private_folder.hpp"

namespace files {
namespace fs = std::filesystem;
namespace {

// Wraps the errno value in a filesystem_error of the generic category, so the message carries both
// the path and the system's wording.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Throws LockFileInTheWay when something other than a file is where the lock file belongs.
void refuse_what_is_in_the_way(const fs::path& lock_path) {
    struct stat info {};
    // An lstat that fails, or a regular file, throws nothing here, so the caller goes on to report
    // the original open error.
    if (::lstat(lock_path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
    if (S_ISLNK(info.st_mode)) throw LockFileInTheWay(lock_path, "is a symbolic link");
    if (S_ISDIR(info.st_mode)) throw LockFileInTheWay(lock_path, "is a folder");
    throw LockFileInTheWay(lock_path, "is not a regular file");
}

// Waits for the lock, at most `patience` when given; a stop request ends the wait.
void lock_exclusively(int fd, const fs::path& lock_path, std::optional<std::chrono::milliseconds> patience) {
    if (!patience) {
        // A blocking wait. EINTR means a signal arrived; check_interrupt throws if it was a stop
        // request, and otherwise the lock is asked for again.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) fail("cannot lock", lock_path, errno);
            exits::check_interrupt();
        }
        return;
    }
    // With patience, the lock is tried without blocking every 50 ms until the deadline. For
    // example, 200 ms of patience gives about five tries before LockBusy.
    const auto deadline = std::chrono::steady_clock::now() + *patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) fail("cannot lock", lock_path, errno);
        if (std::chrono::steady_clock::now() >= deadline)
            throw LockBusy(lock_path.string() + " is held by another run");
        exits::interruptible_sleep(std::chrono::milliseconds(50));
    }
}

}  // namespace

LockFileInTheWay::LockFileInTheWay(const fs::path& lock_path, std::string_view what_it_is)
    : NotARegularFile(lock_path, "The lock file " + lock_path.string() + " " + std::string(what_it_is) +
                                     "; remove it, then try again.") {}

LockFileNotPermitted::LockFileNotPermitted(const fs::path& lock_path, int error)
    : fs::filesystem_error("cannot lock", lock_path, std::error_code(error, std::generic_category())),
      m_message("The lock file " + lock_path.string() +
                " cannot be opened by you (permission denied); remove it, then try again.") {}

SavedFileLock::SavedFileLock(const fs::path& file, std::optional<std::chrono::milliseconds> patience) {
    const fs::path folder = folder_of(file);
    make_private_folder(folder);
    require_private_folder(folder);
    const fs::path lock_path = fs::path(file).concat(".lock");
    // O_NOFOLLOW makes a link at the lock path fail to open instead of being followed, and
    // O_NONBLOCK keeps a FIFO there from blocking. The 0600 mode applies only when the file is
    // created.
    m_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (m_fd < 0) {
        // errno is saved first, because the lstat calls below may overwrite it.
        const int error = errno;
        refuse_what_is_in_the_way(lock_path);
        if (refuses_changes(error)) {
            struct stat info {};
            const bool there = ::lstat(lock_path.c_str(), &info) == 0;
            // A lock file that exists but that this user may not open (EACCES) gets its own
            // message. Every other refusal is reported as a folder that cannot be written.
            if (there && error == EACCES) throw LockFileNotPermitted(lock_path, error);
            // A lock file on a read-only file system, or one that may not be changed, is opened by no one.
            throw FolderNotWritable("lock file", lock_path, there ? "cannot be opened" : "cannot be made", error);
        }
        fail("cannot lock", lock_path, error);
    }
    // The descriptor is closed on any failure, because a constructor that throws never runs the
    // destructor.
    try {
        lock_exclusively(m_fd, lock_path, patience);
        struct stat info {};
        // A missing file passes, since nothing is saved yet. stat follows links, so a link that
        // leads to a regular file passes too.
        if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw NotARegularFile(file);
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

SavedFileLock::~SavedFileLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

void check_savable(const fs::path& file) {
    const SavedFileLock lock(file);
    // A temporary file beside it proves the folder takes new files; it is removed unsaved.
    const PendingFile probe(file, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace files
