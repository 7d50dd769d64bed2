/*
 * Wraps POSIX file calls, turning each errno into a std::filesystem::filesystem_error, or into
 * FolderNotWritable or FileNotReadable, whose what() is a sentence with cause and remedy.
 * PendingFile carries atomic writes: it creates an exclusive temporary beside the destination,
 * write() fills it, commit() or commit_new() fsyncs, closes and renames it, and the destructor
 * removes whatever was not committed. read_chunks opens without blocking, refuses anything but a
 * regular file and streams the bytes; read_file and read_if_present build on it. UniqueFd owns the
 * descriptors opened here.
 */
#include "files/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace files {
namespace fs = std::filesystem;
namespace {

// The errno goes in through generic_category, so callers compare code().value() with errno
// constants, as read_if_present does.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A file that cannot be saved at `destination`: FolderNotWritable when its
// folder refused, else the system's `what` of `path` (it, or a file on its way there).
[[noreturn]] void fail_to_save(const fs::path& destination, const std::string& what, const fs::path& path, int error) {
    // EACCES, EROFS and EPERM get the explanatory sentence about the destination's folder; any
    // other errno keeps the system's wording for `path`.
    if (refuses_changes(error)) throw FolderNotWritable("file", destination, "cannot be saved", error);
    fail(what, path, error);
}

std::string random_suffix() {
    static constexpr std::string_view k_letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string out;
    for (int i = 0; i < 8; ++i) out += k_letters[device() % k_letters.size()];
    return out;
}

}  // namespace

fs::path home_dir() {
    // An unset or empty HOME falls through to the password entry of the real user id, and "/" is
    // the last resort.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return "/";
}

fs::path expand_user(const fs::path& path) {
    const std::string text = path.string();
    // Only a bare "~" or a "~/" prefix expands; "~user/..." and a "~" later in the path stay as
    // they are.
    if (text == "~") return home_dir();
    if (text.starts_with("~/")) return home_dir() / text.substr(2);
    return path;
}

fs::path folder_of(const fs::path& path) {
    const fs::path folder = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, which names no folder to create or to show
    // in a message.
    return folder.empty() ? fs::path(".") : folder;
}

bool refuses_changes(int error) { return error == EACCES || error == EROFS || error == EPERM; }

namespace {

// Why the folder refused, and what to do: the end of FolderNotWritable's sentence.
std::string refusal_of(const fs::path& folder, int error) {
    if (error == EROFS)
        return ", as " + folder.string() + " is on a read-only file system; make it writable, then try again.";
    if (error == EPERM)
        return ", as it or the folder " + folder.string() +
               " may not be changed (it may be immutable); allow changes to them, then try again.";
    return ", as you may not write in " + folder.string() +
           "; give yourself write access to that folder, then try again.";
}

}  // namespace

// The base keeps only `failure` and the errno; m_message holds the full sentence, e.g. "The file
// /a/b cannot be saved, as you may not write in /a; give yourself write access to that folder,
// then try again."
FolderNotWritable::FolderNotWritable(std::string_view what_it_is, const fs::path& path, std::string_view failure,
                                     int error)
    : fs::filesystem_error(std::string(failure), path, std::error_code(error, std::generic_category())),
      m_message("The " + std::string(what_it_is) + " " + path.string() + " " + std::string(failure) +
                refusal_of(folder_of(path), error)) {}

void remove_file(const fs::path& path) {
    // unlink removes a final symbolic link itself, not its target.
    if (::unlink(path.c_str()) == 0) return;
    const int error = errno;
    // Already absent counts as success, so removing twice is harmless.
    if (error == ENOENT) return;
    if (refuses_changes(error)) throw FolderNotWritable("file", path, "cannot be removed", error);
    fail("cannot remove", path, error);
}

PendingFile::PendingFile(fs::path destination, fs::perms permissions) : m_destination(std::move(destination)) {
    const fs::path folder = folder_of(m_destination);
    fs::create_directories(folder);
    // The temporary is hidden and sits in the destination's own folder, so the rename stays within
    // one file system: "config.toml" gives a name like ".config.toml.<8 random characters>.part".
    const std::string base = "." + m_destination.filename().string() + ".";
    // O_EXCL makes each try claim a fresh name; EEXIST means only a clash and retries, up to 100
    // times, while any other errno fails at once.
    for (int attempt = 0; attempt < 100 && !m_fd; ++attempt) {
        m_path = folder / (base + random_suffix() + ".part");
        m_fd.reset(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions)));
        if (!m_fd && errno != EEXIST) fail_to_save(m_destination, "cannot create a temporary file", m_path, errno);
    }
    // Reached only when every one of the 100 names was already taken.
    if (!m_fd) fail("cannot create a temporary file", m_path, EEXIST);
    // The mode given to open() is narrowed by the umask; secrets need exactly this mode.
    ::fchmod(m_fd.get(), static_cast<mode_t>(permissions));
}

// An empty m_path means a commit moved the file to its destination, so nothing is removed; removal
// errors are ignored, as a destructor must not throw.
PendingFile::~PendingFile() {
    m_fd.reset();
    if (!m_path.empty()) {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
}

// write may take fewer bytes than asked; the loop drops what was written and retries after EINTR
// until nothing is left.
void PendingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write", m_path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PendingFile::close_file() {
    if (!m_fd) return;
    // fsync comes before the rename, so the destination's name never switches to bytes not yet on
    // disk.
    if (::fsync(m_fd.get()) != 0) fail("cannot write", m_path, errno);
    // close's result is checked as well, since a write error may be reported only there.
    if (const int error = m_fd.close(); error != 0) fail("cannot write", m_path, error);
}

void PendingFile::commit() {
    close_file();
    // rename replaces an existing destination in one step: readers see either the old file or the
    // new one.
    if (::rename(m_path.c_str(), m_destination.c_str()) != 0)
        fail_to_save(m_destination, "cannot replace", m_destination, errno);
    // Tells the destructor there is nothing left to remove.
    m_path.clear();
}

bool PendingFile::commit_new(const fs::path& destination) {
    close_file();
    // RENAME_NOREPLACE fails with EEXIST rather than replacing, so two runs can never both claim
    // one name.
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) return false;
        // EINVAL and ENOSYS mean this rename is not supported there; they fall through to the
        // hard-link route.
        if (error != EINVAL && error != ENOSYS) fail_to_save(destination, "cannot write", destination, error);
        // A file system without that rename: a hard link claims the name just as exclusively.
        if (::link(m_path.c_str(), destination.c_str()) != 0) {
            const int link_error = errno;
            if (link_error == EEXIST) return false;
            fail_to_save(destination, "cannot write", destination, link_error);
        }
        ::unlink(m_path.c_str());
    }
    m_path.clear();
    return true;
}

void write_atomically(const fs::path& path, std::string_view content, fs::perms permissions) {
    // If write or commit throws, pending's destructor removes the temporary and `path` keeps its
    // old content.
    PendingFile pending(path, permissions);
    pending.write(content);
    pending.commit();
}

NotARegularFile::NotARegularFile(const fs::path& path)
    : NotARegularFile(path, path.string() + " is not a regular file") {}

// The code is EINVAL, and what() returns `message`, which a derived class may word its own way.
NotARegularFile::NotARegularFile(const fs::path& path, std::string message)
    : fs::filesystem_error("not a regular file", path, std::make_error_code(std::errc::invalid_argument)),
      m_message(std::move(message)) {}

void expect_regular_or_nothing(const fs::path& path) {
    struct stat info {};
    // A path that cannot be looked at fails where the file is written, as before.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw NotARegularFile(path);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept { return std::exchange(m_fd, -1); }

void UniqueFd::reset(int fd) noexcept {
    // Resetting to the descriptor already held does not close it.
    if (m_fd >= 0 && m_fd != fd) ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close() noexcept {
    const int fd = release();
    // A negative descriptor means nothing was held, which reports 0.
    if (fd < 0 || ::close(fd) == 0) return 0;
    // The descriptor is gone even then; EINTR included, it must not be closed twice.
    return errno;
}

namespace {

FileStamp stamp_from(const struct stat& info) {
    // Seconds and nanoseconds fold into one count: 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{.device = info.st_dev,
                     .inode = info.st_ino,
                     .size = static_cast<std::uint64_t>(info.st_size),
                     .modified_ns = ns(info.st_mtim),
                     .changed_ns = ns(info.st_ctim)};
}

}  // namespace

FileStamp stamp_of(int fd, const fs::path& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read", shown, errno);
    return stamp_from(info);
}

bool settled(const FileStamp& stamp, std::int64_t now_ns) {
    // File times come from the kernel's coarse clock, a few milliseconds per
    // tick; a second covers it, and a time in the future is never settled.
    constexpr std::int64_t k_margin_ns = 1'000'000'000;
    // The later of the two times counts: a last change at 10.0 s is settled only once now_ns
    // passes 11.0 s.
    return std::max(stamp.modified_ns, stamp.changed_ns) < now_ns - k_margin_ns;
}

FileStamp read_chunks(const fs::path& path, const std::function<bool(std::string_view)>& take, std::size_t chunk) {
    // Non-blocking, so opening a FIFO does not wait for a writer; anything but a regular file is refused.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) fail("cannot read", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot read", path, errno);
    // The check uses fstat on the opened descriptor, so the file read is the very one checked.
    if (!S_ISREG(info.st_mode)) throw NotARegularFile(path);
    const FileStamp stamp = stamp_from(info);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // A chunk of 0 still gets a one-byte buffer, since a 0-byte read would look like the end of
    // the file.
    std::vector<char> buffer(std::max<std::size_t>(chunk, 1));
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read", path, errno);
        // A read of 0 is the end of the file, and take returning false stops early; either way the
        // stamp from opening is returned.
        if (n == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return stamp;
    }
}

std::string read_file(const fs::path& path) {
    std::string out;
    read_chunks(
        path,
        [&](std::string_view bytes) {
            out += bytes;
            return true;
        },
        std::size_t{1} << 16);
    return out;
}

FileNotReadable::FileNotReadable(const fs::path& path, int error, std::string_view rest)
    : fs::filesystem_error("cannot read", path, std::error_code(error, std::generic_category())),
      m_message("The file " + path.string() + " cannot be read" + std::string(rest)) {}

namespace {

// Why a file that is there cannot be read, and what to do: the end of FileNotReadable's sentence.
std::string unreadable_because(const fs::path& path, int error) {
    if (error == EACCES) {
        // Denied either the file or a look in its folder: only the folder's refusal hides the file from stat().
        struct stat info {};
        // stat needs search permission on the folders only, not read permission on the file, so
        // EACCES here points at the folder.
        if (::stat(path.c_str(), &info) != 0 && errno == EACCES)
            return ", as you may not look in " + folder_of(path).string() +
                   "; give yourself access to that folder, then try again.";
        return " by you (permission denied), as it may belong to another user; give yourself read access to it "
               "or remove it, then try again.";
    }
    // Any other errno, such as EIO, is shown in the system's words before the advice.
    return " (" + std::generic_category().message(error) + "); make it readable or remove it, then try again.";
}

}  // namespace

std::optional<std::string> read_if_present(const fs::path& path) {
    try {
        return read_file(path);
    } catch (const NotARegularFile&) {
        // A folder, FIFO or device at the path is unreadable, never absent; its code is EINVAL.
        throw FileNotReadable(path, EINVAL, ", as it is not a regular file; remove it, then try again.");
    } catch (const fs::filesystem_error& failure) {
        const int error = failure.code().value();
        // Only a missing file, or a path part that is not a folder (ENOTDIR), counts as absent.
        if (error == ENOENT || error == ENOTDIR) return std::nullopt;
        throw FileNotReadable(path, error, unreadable_because(path, error));
    }
}

}  // namespace files
