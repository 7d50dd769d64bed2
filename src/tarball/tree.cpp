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

[[noreturn]] void fail(const std::string& what, const fs::path& root, const std::string& relative) {
    const int error = errno;
    if (error == ENOENT) throw vanished(relative);  // listed a moment ago: gone since
    throw fs::filesystem_error(what, root / relative, std::error_code(error, std::generic_category()));
}

// The open file `fd` as the regular file `entry`, with its own mode (and time, when kept).
void add_open_file(Writer& writer, int fd, Entry entry, bool keep_times, const fs::path& root,
                   const std::string& relative) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read", root, relative);
    if (!S_ISREG(info.st_mode)) throw files::NotARegularFile(root / relative);
    entry.mode = info.st_mode & 07777;
    if (keep_times) entry.mtime = info.st_mtim.tv_sec;
    writer.add_file(entry, fd, static_cast<std::uint64_t>(info.st_size));
}

void add_file(Writer& writer, const files::WalkEntry& found, const fs::path& root, Entry entry, bool keep_times) {
    // Non-blocking, so a file swapped for a FIFO meanwhile is refused below instead of waited on.
    const files::UniqueFd fd(
        ::openat(found.folder_fd, std::string(found.name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) fail("cannot read", root, found.relative);
    add_open_file(writer, fd.get(), std::move(entry), keep_times, root, found.relative);
}

std::string link_text(const files::WalkEntry& found, const fs::path& root) {
    std::optional<std::string> target = files::link_text(found.folder_fd, std::string(found.name).c_str());
    if (!target) fail("cannot read the link", root, found.relative);
    return std::move(*target);
}

void add_link(Writer& writer, const files::WalkEntry& found, const fs::path& root, const Entry& entry,
              const TreeRules& rules) {
    std::string target = link_text(found, root);
    LinkEntry kept = rules.link_target ? rules.link_target(found, target) : LinkEntry(std::move(target));
    if (auto* as_link = std::get_if<std::string>(&kept)) {
        writer.add_symlink(entry, *as_link);
    } else if (auto* copy = std::get_if<CopyOfTarget>(&kept)) {
        add_open_file(writer, copy->file.get(), entry, rules.keep_times, root, found.relative);
    }
}

}  // namespace

void add_tree(Writer& writer, int root_fd, const fs::path& root, const TreeRules& rules) {
    try {
        files::walk(root_fd, root, [&](const files::WalkEntry& found) {
            exits::check_interrupt();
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
                add_link(writer, found, root, entry, rules);
            }
            return false;
        });
    } catch (const files::Vanished& gone) {
        throw vanished(gone.relative());
    }
}

}  // namespace tarball
