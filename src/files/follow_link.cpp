#include "files/follow_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "files/files.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

constexpr int k_most_links = 40;  // as many as the system follows on one path, the first included

// The names of the folders above the link's folder, nearest first: its own
// path from the root read backwards as far as needed, then the root's.
class Ancestors {
public:
    Ancestors(std::string_view folder, const fs::path& root)
        : m_folder(folder),
          m_folder_levels(folder.empty() ? 0
                                         : static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/')) + 1),
          m_unread(folder.size()) {
        for (const fs::path& part : root.relative_path()) m_root.push_back(part.string());
    }

    // How many folders lie above the link's folder up to "/".
    std::size_t levels() const { return m_folder_levels + m_root.size(); }
    // How many of them lie inside the root (the root itself not counted).
    std::size_t within_root() const { return m_folder_levels; }

    // The name that the folder `level - 1` above the link's folder has in the one `level` above it.
    std::string_view name(std::size_t level) {
        if (level > m_folder_levels) return m_root[m_root.size() - (level - m_folder_levels)];
        while (m_read.size() < level) {
            const std::size_t slash = m_folder.rfind('/', m_unread == 0 ? 0 : m_unread - 1);
            const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
            m_read.push_back(m_folder.substr(start, m_unread - start));
            m_unread = start == 0 ? 0 : start - 1;
        }
        return m_read[level - 1];
    }

private:
    std::string_view m_folder;
    std::size_t m_folder_levels;
    std::size_t m_unread;  // the length of the part of m_folder not read yet
    std::vector<std::string_view> m_read;
    std::vector<std::string> m_root;
};

// Pushes the parts of `path` so that its first is taken next. Empty parts
// stay: a part after a name makes that name a folder, as a trailing "/" does.
void push_parts(std::vector<std::string>& pending, std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    const std::size_t first = pending.size();
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        pending.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
}

// `folder` with its last `levels` names taken off.
std::string_view above(std::string_view folder, std::size_t levels) {
    for (; levels > 0; --levels) {
        const std::size_t slash = folder.rfind('/');
        folder = folder.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
    return folder;
}

UniqueFd open_folder(int at, const char* name) {
    return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

std::optional<std::string> link_text(int folder_fd, const char* name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(folder_fd, name, text.data(), text.size());
    if (size < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(size));
    return text;
}

LinkEnd follow_link(int folder_fd, std::string_view folder, const fs::path& root, std::string_view target) {
    Ancestors ancestors(folder, root);
    // Where the way has got: `up` folders above the link's folder, then down
    // through `down`; never up and straight back down, so the way is the shortest.
    std::size_t up = 0;
    std::vector<std::string> down;
    UniqueFd at(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    const auto from_the_top = [&] {
        up = ancestors.levels();
        down.clear();
        at = UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    };
    std::vector<std::string> pending;
    if (target.starts_with('/')) from_the_top();
    push_parts(pending, target);

    const auto nowhere = [] { return LinkEnd{.where = LinkEnd::Where::nowhere}; };
    bool file = false;
    struct stat found {};                     // the file it ends at, once `file`
    for (int links = 1; !pending.empty();) {  // the link itself is the first
        if (!at) return nowhere();
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            file = false;
            if (!down.empty()) {
                down.pop_back();
            } else if (up < ancestors.levels()) {
                ++up;
            } else {
                continue;  // "/" is its own parent
            }
            at = open_folder(at.get(), "..");
            continue;
        }
        struct stat info {};
        if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return nowhere();
        if (S_ISLNK(info.st_mode)) {
            if (++links > k_most_links) return nowhere();
            const std::optional<std::string> text = link_text(at.get(), name.c_str());
            if (!text || text->empty()) return nowhere();
            if (text->starts_with('/')) from_the_top();
            push_parts(pending, *text);
            continue;
        }
        const bool last = pending.empty();
        file = last && S_ISREG(info.st_mode);
        if (file) found = info;
        if (!last) {
            if (!S_ISDIR(info.st_mode)) return nowhere();
            at = open_folder(at.get(), name.c_str());
        }
        if (down.empty() && up > 0 && name == ancestors.name(up)) {
            --up;
        } else {
            down.push_back(name);
        }
    }
    if (up > ancestors.within_root()) return {.where = LinkEnd::Where::outside};
    LinkEnd end{.where = LinkEnd::Where::inside, .from_root = std::string(above(folder, up)), .file = file};
    for (std::size_t level = 0; level < up; ++level) end.way += "../";
    for (const std::string& name : down) {
        end.way += name + "/";
        if (!end.from_root.empty()) end.from_root += '/';
        end.from_root += name;
    }
    if (end.way.empty()) {
        end.way = ".";
    } else {
        end.way.pop_back();  // the last "/"
    }
    if (file) {
        end.device = found.st_dev;
        end.inode = found.st_ino;
    }
    return end;
}

UniqueFd open_down(int folder_fd, std::string_view names) {
    UniqueFd at(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t start = 0; at;) {
        const std::size_t slash = names.find('/', start);
        const std::string name(
            names.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (name.empty() || name == "." || name == "..") {
            errno = EINVAL;
            return {};
        }
        if (slash == std::string_view::npos)
            return UniqueFd(::openat(at.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        at = open_folder(at.get(), name.c_str());
        start = slash + 1;
    }
    return at;
}

}  // namespace files
