/*
 * Walks a folder tree depth-first without recursion. It keeps one open descriptor for the current
 * folder and a stack of Levels, each holding a folder's sorted names, how far the walk has got and
 * the folder's identity. Each name is lstat-ed relative to the current descriptor; anything that
 * is not a folder goes straight to the visitor. A folder is opened without following links,
 * checked to be the object that was stat-ed, and entered when the visitor returns true. Leaving a
 * folder reopens its parent through ".." and compares its device and inode with the stored Level,
 * so a tree moved during the walk throws Vanished.
 */
#include "files/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "files/files.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

// An empty relative path names the root itself in the error.
[[noreturn]] void fail(const std::string& what, const fs::path& root, const std::string& relative, int error) {
    throw fs::filesystem_error(what, relative.empty() ? root : root / relative,
                               std::error_code(error, std::generic_category()));
}

// A folder being walked: its names, how far the walk has got, and what
// identifies it, so the way back up can be checked.
struct Level {
    std::vector<std::string> names;
    std::size_t next = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t prefix = 0;  // the length of its own relative path
};

// The names of the open folder, sorted.
std::vector<std::string> names_of(int folder_fd, const fs::path& root, const std::string& relative) {
    // fdopendir takes ownership of the descriptor it is given, so it gets a duplicate and the
    // caller's descriptor stays open.
    const int copy = ::dup(folder_fd);
    if (copy < 0) fail("cannot list", root, relative, errno);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        ::close(copy);
        fail("cannot list", root, relative, error);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    ::rewinddir(dir);  // the copy shares its position with the folder's descriptor
    std::vector<std::string> out;
    // readdir reports errors only through errno, so errno is cleared before each call to tell an
    // error apart from the end of the list.
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) fail("cannot list", root, relative, errno);
    // std::string compares bytes, which gives the byte order the walk promises. For example, "B"
    // sorts before "a".
    std::sort(out.begin(), out.end());
    return out;
}

bool same(const struct stat& info, dev_t device, ino_t inode) { return info.st_dev == device && info.st_ino == inode; }

// Gone from where it was listed: removed, or a folder swapped for something else there.
bool gone(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

Vanished::Vanished(std::string relative)
    : std::runtime_error("'" + relative + "' vanished while it was read"), m_relative(std::move(relative)) {}

void walk(int root_fd, const fs::path& root, const WalkVisit& visit) {
    std::string relative;
    // The caller's descriptor is duplicated, so replacing current never closes root_fd.
    UniqueFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    struct stat info {};
    if (!current || ::fstat(current.get(), &info) != 0) fail("cannot open", root, relative, errno);
    std::vector<Level> levels;
    // The root's Level has prefix 0, so trimming relative back to it yields the empty string.
    levels.push_back({names_of(current.get(), root, relative), 0, info.st_dev, info.st_ino, 0});

    while (!levels.empty()) {
        Level& level = levels.back();
        // Every name of this folder is done, so it is popped and the walk climbs back to its
        // parent.
        if (level.next == level.names.size()) {
            relative.resize(level.prefix);  // the folder left, which must still be where it was
            levels.pop_back();
            if (levels.empty()) break;
            UniqueFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!up && errno == ENOENT) throw Vanished(relative);
            if (!up || ::fstat(up.get(), &info) != 0) fail("cannot open", root, relative, errno);
            // If ".." is no longer the folder the walk came down from, the current folder was
            // moved during the walk.
            if (!same(info, levels.back().device, levels.back().inode)) throw Vanished(relative);
            relative.resize(levels.back().prefix);
            current = std::move(up);
            continue;
        }
        // The reference stays valid because levels is only grown after name's last use, in the
        // visit call.
        const std::string& name = level.names[level.next++];
        relative.resize(level.prefix);
        // For example, prefix "a/b" with name "c" gives "a/b/c", and at the root (prefix 0) it
        // gives just "c".
        if (!relative.empty()) relative += '/';
        relative += name;
        if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) throw Vanished(relative);
            fail("cannot read", root, relative, errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            visit({current.get(), name, relative, info, -1});
            continue;
        }
        // O_NOFOLLOW refuses a link swapped in since the lstat. The device and inode comparison
        // below catches a different folder swapped in.
        UniqueFd inner(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner && gone(errno)) throw Vanished(relative);
        if (!inner) fail("cannot open", root, relative, errno);
        struct stat opened {};
        if (::fstat(inner.get(), &opened) != 0) fail("cannot open", root, relative, errno);
        if (!same(opened, info.st_dev, info.st_ino)) throw Vanished(relative);
        // A false from the visitor skips the folder; inner is closed when it goes out of scope.
        if (!visit({current.get(), name, relative, info, inner.get()})) continue;
        std::vector<std::string> names = names_of(inner.get(), root, relative);
        current = std::move(inner);
        levels.push_back({std::move(names), 0, opened.st_dev, opened.st_ino, relative.size()});
    }
}

}  // namespace files
