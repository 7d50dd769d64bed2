#pragma once

// Files written whole or not at all, and the user's folders.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path home_dir();

// "~" and "~/..." expanded to the home folder; other paths unchanged.
std::filesystem::path expand_user(const std::filesystem::path& path);

// Replaces `path` with `content` in one step: the bytes go to a temporary
// file created exclusively in the same folder with `permissions`, which is
// renamed over `path` once complete and removed on any failure. Missing
// parent folders are created. Throws std::filesystem::filesystem_error
// (FolderNotWritable when the folder takes no new file).
void write_atomically(const std::filesystem::path& path, std::string_view content,
                      std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);

// The one owner of a file descriptor: closes it when it goes (a negative one is none).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held (errors ignored) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now and says how it went: 0, or the errno of close(). Where the
    // last write must be known to have reached the file.
    int close() noexcept;

private:
    int m_fd = -1;
};

// The folder that holds `path`: its parent, or "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& path);

// Whether `error` (an errno) says that the place refuses the change: this
// user may not write there (EACCES), it lies on a read-only file system
// (EROFS), or a file or folder there may not be changed (EPERM: immutable,
// say). FolderNotWritable explains each.
bool refuses_changes(int error);

// A file or folder that cannot be made, opened, saved or removed because the
// folder that holds it refuses changes (see refuses_changes): the message
// names that folder, says why and what to do, instead of the system's words.
class FolderNotWritable : public std::filesystem::filesystem_error {
public:
    // The sentence starts "The <what_it_is> <path> <failure>" ("The file … cannot be saved").
    FolderNotWritable(std::string_view what_it_is, const std::filesystem::path& path, std::string_view failure,
                      int error);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Removes the file at `path` (a link itself, never what it points to);
// nothing there is fine. Throws FolderNotWritable when its folder refuses,
// std::filesystem::filesystem_error otherwise.
void remove_file(const std::filesystem::path& path);

// A path that names a FIFO, a device or a folder where a file of data was expected.
class NotARegularFile : public std::filesystem::filesystem_error {
public:
    explicit NotARegularFile(const std::filesystem::path& path);
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    NotARegularFile(const std::filesystem::path& path, std::string message);

private:
    std::string m_message;
};

// Throws NotARegularFile when something other than a regular file (a device,
// a FIFO, a link, a folder, a socket) is at `path`; a link is not followed.
// For files replaced by a user's choice of path, which must never turn
// something else into a file. Nothing at `path` is fine, and so is a path
// that cannot be looked at (its writer fails with the reason).
void expect_regular_or_nothing(const std::filesystem::path& path);

// The whole file, or throws std::filesystem::filesystem_error (NotARegularFile
// for anything but a regular file, which is never waited on).
std::string read_file(const std::filesystem::path& path);

// A file that is there but cannot be read: the message names it, says why
// and what to do, instead of the system's words.
class FileNotReadable : public std::filesystem::filesystem_error {
public:
    // The sentence starts "The file <path> cannot be read"; `rest` ends it.
    FileNotReadable(const std::filesystem::path& path, int error, std::string_view rest);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// The whole file, or nothing when there is none (nor a folder to hold it).
// A file that is there but cannot be read (this user may not read it or look
// in its folder, it is not a regular file, an I/O error) is FileNotReadable:
// never taken for one that is absent, so nothing replaces what it holds.
std::optional<std::string> read_if_present(const std::filesystem::path& path);

// What the file system says of a file's identity and last change: the same
// stamp later means the same bytes, provided the stamp was `settled` when
// taken (writes within the clock's coarse tick after it may keep the times).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;  // the inode's change time, which no one can set back

    bool operator==(const FileStamp&) const = default;
};

// The stamp of an open file. Throws std::filesystem::filesystem_error.
FileStamp stamp_of(int fd, const std::filesystem::path& shown);

// Whether the stamp's last change lies far enough before `now_ns` (the real
// time clock) that any later write gives another stamp.
bool settled(const FileStamp& stamp, std::int64_t now_ns);

// Reads the file from the start in pieces of at most `chunk` bytes, handing
// each to `take` until the end or until `take` returns false. Memory stays
// flat for any size. Throws std::filesystem::filesystem_error ("cannot read"),
// NotARegularFile for anything but a regular file. Returns the stamp of the
// file read, taken when it was opened.
FileStamp read_chunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take,
                      std::size_t chunk = std::size_t{1} << 20);

// A temporary file beside a destination: created exclusively (never an
// existing file), removed unless commit() renamed it over the destination.
// A folder that refuses the file or the rename is FolderNotWritable.
class PendingFile {
public:
    PendingFile(std::filesystem::path destination, std::filesystem::perms permissions);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return m_fd.get(); }
    const std::filesystem::path& path() const { return m_path; }

    // Writes all of `bytes`; throws on failure.
    void write(std::string_view bytes);

    // Flushes, closes and renames over the destination.
    void commit();

    // Flushes, closes and renames to `destination` only if nothing (file,
    // folder or link) is there yet; false when something is, and the file
    // stays pending for another name. For names that concurrent runs must
    // never share.
    bool commit_new(const std::filesystem::path& destination);

private:
    void close_file();

    std::filesystem::path m_destination;
    std::filesystem::path m_path;
    UniqueFd m_fd;
};

}  // namespace files
