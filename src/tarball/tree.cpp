/*
 * Walks an open folder with files::walk and adds each folder, regular file and symbolic link to a
 * Writer, with TreeRules choosing what goes in and how a link is stored. Files are opened again at
 * the moment they are added, relative to a folder descriptor rather than by path, and checked with
 * fstat, so something put in a file's place after it was listed is refused rather than archived. A
 * name gone since it was listed comes out as tarball::Error; other failures become std::filesystem
 * errors naming root/relative.
 */
#include "tarball/tree.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "exits/interrupt.hpp"
#include "files/follow_link.hpp"

namespace tarball {
namespace {

namespace fs = std::filesystem;

Error vanished(const std::string& relative) { return Error("'" + relative + "' vanished while it was archived"); }
Error changed(const std::string& relative) { return Error("'" + relative + "' changed while it was archived"); }

[[noreturn]] void fail(const std::string& what, const fs::path& root, const std::string& relative) {
    // errno is read first: building the message and path below may change it.
    const int error = errno;
    if (error == ENOENT) throw vanished(relative);  // listed a moment ago: gone since
    throw fs::filesystem_error(what, root / relative, std::error_code(error, std::generic_category()));
}

struct stat info_of(int fd, const fs::path& root, const std::string& relative) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read", root, relative);
    return info;
}

// The open regular file `fd`, of which `info` is what fstat says, as `entry`
// with the file's own mode (and time, when kept).
void add_open_file(Writer& writer, int fd, const struct stat& info, Entry entry, bool keep_times) {
    // Mode and time come from the open file's fstat rather than the walk's earlier look, so they
    // describe the bytes actually read.
    entry.mode = info.st_mode & 07777;
    if (keep_times) entry.mtime = info.st_mtim.tv_sec;
    // st_size fixes the size in the header; a file that shrinks after this makes Writer::add_file
    // throw.
    writer.add_file(entry, fd, static_cast<std::uint64_t>(info.st_size));
}

void add_file(Writer& writer, const files::WalkEntry& found, const fs::path& root, Entry entry, bool keep_times) {
    // Non-blocking, so a file swapped for a FIFO meanwhile is refused below instead of waited on.
    const files::UniqueFd fd(
        ::openat(found.folder_fd, std::string(found.name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // `found.name` is opened in the walk's folder descriptor; a symbolic link put in its place
    // fails to open because of O_NOFOLLOW and goes to fail.
    if (!fd) fail("cannot read", root, found.relative);
    const struct stat info = info_of(fd.get(), root, found.relative);
    // A folder, FIFO or other non-regular file that did open is refused here.
    if (!S_ISREG(info.st_mode)) throw files::NotARegularFile(root / found.relative);
    add_open_file(writer, fd.get(), info, std::move(entry), keep_times);
}

// Down from the root, never from the link's folder: that may have moved out
// of the root since the link was followed, and a way up from it would lead
// out with it.
void add_copy(Writer& writer, int root_fd, const CopyOfTarget& copy, const files::WalkEntry& link, const fs::path& root,
              const Entry& entry, bool keep_times) {
    const files::UniqueFd fd = files::open_down(root_fd, copy.from_root);
    // These errno values are reported as a change to the link rather than as a failure to read.
    if (!fd && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) throw changed(link.relative);
    if (!fd) fail("cannot read", root, link.relative);
    const struct stat info = info_of(fd.get(), root, link.relative);
    // Device and inode must match what was recorded when the link was followed, so another file
    // put at the same names is refused.
    if (!S_ISREG(info.st_mode) || info.st_dev != copy.device || info.st_ino != copy.inode) throw changed(link.relative);
    // The copy takes the target file's mode and time under the link's own name.
    add_open_file(writer, fd.get(), info, entry, keep_times);
}

std::string link_text(const files::WalkEntry& found, const fs::path& root) {
    std::optional<std::string> target = files::link_text(found.folder_fd, std::string(found.name).c_str());
    // An empty result is reported with the link's name relative to the root.
    if (!target) fail("cannot read the link", root, found.relative);
    return std::move(*target);
}

void add_link(Writer& writer, int root_fd, const files::WalkEntry& found, const fs::path& root, const Entry& entry,
              const TreeRules& rules) {
    std::string target = link_text(found, root);
    // With no rule, the link goes in as a link with its own target text.
    LinkEntry kept = rules.link_target ? rules.link_target(found, target) : LinkEntry(std::move(target));
    // LeftOut matches neither branch, so such a link adds nothing.
    if (auto* as_link = std::get_if<std::string>(&kept)) {
        writer.add_symlink(entry, *as_link);
    } else if (auto* copy = std::get_if<CopyOfTarget>(&kept)) {
        add_copy(writer, root_fd, *copy, found, root, entry, rules.keep_times);
    }
}

}  // namespace

void add_tree(Writer& writer, int root_fd, const fs::path& root, const TreeRules& rules) {
    try {
        // The callback's result tells the walk whether to go into the entry: only a folder that is
        // taken returns true.
        files::walk(root_fd, root, [&](const files::WalkEntry& found) {
            exits::check_interrupt();
            // A refused entry returns false, so a refused folder is not entered.
            if (rules.take && !rules.take(found)) return false;
            const struct stat& info = found.info;
            const Entry entry{.name = found.relative,
                              .mode = static_cast<std::uint32_t>(info.st_mode & 07777),
                              .mtime = rules.keep_times ? info.st_mtim.tv_sec : 0};
            if (S_ISDIR(info.st_mode)) {
                writer.add_folder(entry);
                return true;
            }
            if (S_ISREG(info.st_mode)) {
                add_file(writer, found, root, entry, rules.keep_times);
            } else if (S_ISLNK(info.st_mode)) {
                add_link(writer, root_fd, found, root, entry, rules);
            }
            // Sockets, devices, FIFOs and other types fall through here and are left out.
            return false;
        });
    } catch (const files::Vanished& gone) {
        // The walk's own vanished error becomes tarball::Error, named relative to the root like
        // the others.
        throw vanished(gone.relative());
    }
}

}  // namespace tarball
