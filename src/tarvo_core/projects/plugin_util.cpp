/*
 * Packs a plug-in project folder into a .tar.gz that lies in its own temporary folder. package
 * first reads the name, description, type and version from pyproject.toml through read_project,
 * then makes the folder and names the archive after a file-safe form of the name. It hands the
 * project folder's descriptor to tarball::add_tree, with two callbacks from Packer. take decides
 * for each walked entry whether it goes in. link_target decides for each link whether it stays a
 * relative link, is stored as the file it leads to, or is left out with a warning. The output
 * folder's stat is taken before the walk so take can tell that folder by device and inode.
 */
#include "tarvo_core/projects/plugin_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>
#include <utility>

#include <toml++/toml.h>

#include "files/files.hpp"
#include "files/follow_link.hpp"
#include "files/walk.hpp"
#include "tarball/tarball.hpp"
#include "tarball/tree.hpp"
#include "tarvo_core/logging/logger.hpp"

namespace tarvo_core::projects::plugin_util {
namespace {

namespace fs = std::filesystem;

// link_target keeps a link as a link only when its relative way is at most this many bytes long.
constexpr std::size_t k_longest_link = PATH_MAX - 1;  // what a link may hold, so what unpacks as one

// left_out_folder compares each folder's whole name against these; they are not prefixes.
constexpr std::array<std::string_view, 5> k_left_out_folders = {".git", "__pycache__", ".pytest_cache", ".mypy_cache",
                                                                ".ruff_cache"};

// The logger is fetched once, on first use, and every warning below shares it.
const logging::logger::Logger& packaging_log() {
    static const logging::logger::Logger instance = logging::logger::get_logger("tarvo_core.utils.plugin_util");
    return instance;
}

// Reads errno as it stands, so it must be called right after the call that failed, before anything
// else can change errno.
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

struct Project {
    std::string name, description, type, version;
};

// A read failure or a TOML error becomes a PackageError that names the file. A missing description
// or version reads as empty, and a missing type reads as k_default_type. Only a missing or empty
// name stops the packaging.
Project read_project(const fs::path& folder) {
    const fs::path file = folder / "pyproject.toml";
    std::string text;
    try {
        text = files::read_file(file);
    } catch (const fs::filesystem_error& error) {
        throw PackageError("Cannot read " + file.string() + " (" + error.code().message() +
                           "): a plug-in project describes itself there");
    }
    toml::table table;
    try {
        table = toml::parse(text, file.string());
    } catch (const toml::parse_error& error) {
        throw PackageError(file.string() + " is not valid TOML: " + std::string(error.description()));
    }
    Project project{.name = table["project"]["name"].value_or(std::string()),
                    .description = table["project"]["description"].value_or(std::string()),
                    .type = table["tool"]["tarvo"]["type"].value_or(std::string(k_default_type)),
                    .version = table["project"]["version"].value_or(std::string())};
    if (project.name.empty()) throw PackageError(file.string() + " names no project: [project] name is missing");
    return project;
}

// The name as a file name of one segment: bytes other than letters, digits,
// '.', '-' and '_' become '_', and it never starts with a dot.
std::string file_stem(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        out += plain ? c : '_';
    }
    // Worked cases: "my plugin/v2" becomes "my_plugin_v2", ".hidden" becomes "plugin.hidden", and
    // "" becomes "plugin". Each byte of a multi-byte character becomes its own '_'.
    if (out.empty() || out.front() == '.') out.insert(0, "plugin");
    return out;
}

// Looks the name up inside the folder's descriptor without following a link, so a link with that
// name counts even if it leads nowhere. Any failure, including no such entry, reads as absent.
bool holds(int folder_fd, const char* name) {
    struct stat info {};
    return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// `fd` is the descriptor of the folder itself, so the marker files are looked for inside it. A
// folder is left out by its name alone, or by holding either marker.
bool left_out_folder(int fd, std::string_view name) {
    if (std::find(k_left_out_folders.begin(), k_left_out_folders.end(), name) != k_left_out_folders.end()) return true;
    return holds(fd, "pyvenv.cfg") || holds(fd, "CACHEDIR.TAG");
}

// ".git" is left out here too, for when it is a file rather than a folder.
bool left_out_file(std::string_view name) { return name == ".git" || name.ends_with(".pyc") || name.ends_with(".pyo"); }

// Walks the project through descriptors opened without following links, so
// no folder or file can be swapped for a link on the way.
class Packer {
public:
    // The root is made canonical once, so every link is resolved against the real path.
    // `output_folder` is the stat of the folder the archive is written in.
    Packer(const fs::path& root, const struct stat& output_folder)
        : m_root(fs::canonical(root)), m_output(output_folder) {}

    void pack(const fs::path& root, tarball::Writer& writer) const {
        // O_DIRECTORY makes the open fail when the path is not a folder. The descriptor is closed
        // when `fd` goes out of scope.
        const files::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) fail("cannot open the project folder", root);
        tarball::add_tree(writer, fd.get(), m_root,
                          {.take = [this](const files::WalkEntry& found) { return take(found); },
                           .link_target = [this](const files::WalkEntry& link,
                                                 const std::string& target) { return link_target(link, target); }});
    }

private:
    bool take(const files::WalkEntry& found) const {
        const struct stat& info = found.info;
        if (S_ISDIR(info.st_mode)) {
            // The archive's own folder, should the temporary folder lie inside the project.
            if (info.st_dev == m_output.st_dev && info.st_ino == m_output.st_ino) return false;
            return !left_out_folder(found.fd, found.name);
        }
        if (S_ISREG(info.st_mode)) return !left_out_file(found.name);
        // Every link goes in here, and link_target then decides what it becomes.
        if (S_ISLNK(info.st_mode)) return true;
        packaging_log().warning("Left out of the archive: '" + found.relative +
                                "' is not a regular file, a folder or a link");
        return false;
    }

    tarball::LinkEntry link_target(const files::WalkEntry& link, const std::string& target) const {
        // `relative` ends with the link's name, so dropping the name and the slash before it
        // leaves the link's folder relative to the root. For example, "pkg/data/latest" becomes
        // "pkg/data", and a top-level "latest" becomes "".
        std::string_view folder = link.relative;
        folder.remove_suffix(link.name.size());
        if (!folder.empty()) folder.remove_suffix(1);  // the "/" before the name
        files::LinkEnd end = files::follow_link(link.folder_fd, folder, m_root, target);
        if (end.where == files::LinkEnd::Where::nowhere) return left_out(link, "is a link that leads nowhere");
        if (end.where == files::LinkEnd::Where::outside) return left_out(link, "is a link to outside the project");
        // Relative, so the link means the same wherever the archive is unpacked.
        if (end.way.size() <= k_longest_link) return std::move(end.way);
        // It would not unpack as a link: the file it leads to goes in its place.
        if (!end.file) return left_out(link, "is a link too long to keep, to something that is not a file");
        packaging_log().warning("Copied into the archive: '" + link.relative +
                                "' is a link too long to keep, so the file it leads to is stored in its place");
        // The copy is tied to the target's device and inode as well as its path from the root.
        return tarball::CopyOfTarget{.from_root = std::move(end.from_root), .device = end.device, .inode = end.inode};
    }

    // Names the link's path in the warning; LeftOut tells add_tree to skip the entry.
    static tarball::LinkEntry left_out(const files::WalkEntry& link, const std::string& why) {
        packaging_log().warning("Left out of the archive: '" + link.relative + "' " + why);
        return tarball::LeftOut{};
    }

    fs::path m_root;
    // take compares each folder's device and inode with these to skip the archive's own folder.
    struct stat m_output;
};

}  // namespace

// Unlike read_project, this applies no default: a missing type, or one that is not a text, gives
// nullopt. toml::parse_file throws on a file it cannot read or parse.
std::optional<std::string> get_type(const std::string& path) {
    const toml::table project = toml::parse_file(path);
    if (const auto type = project["tool"]["tarvo"]["type"].value<std::string>()) return *type;
    return std::nullopt;
}

Package package(const std::filesystem::path& path_abs) {
    // The project is read first, so a bad pyproject.toml fails before any folder is made.
    Project project = read_project(path_abs);
    // `out` owns the temporary folder from here on, so a throw in any later step destroys `out`
    // and removes the folder with it.
    Package out{files::TemporaryFolder("tarvo-package-")};
    out.file_name = file_stem(project.name) + ".tar.gz";
    out.tar_gz = out.folder() / out.file_name;
    out.plugin_name = std::move(project.name);
    out.plugin_description = std::move(project.description);
    out.plugin_type = std::move(project.type);
    out.plugin_version = std::move(project.version);

    struct stat output {};
    // The stat must exist before Packer is built, since take uses it to skip the output folder
    // should it lie inside the project.
    if (::stat(out.folder().c_str(), &output) != 0) fail("cannot read", out.folder());
    tarball::Writer writer(out.tar_gz);
    Packer(path_abs, output).pack(path_abs, writer);
    // Finishes the archive before the package is handed back.
    writer.close();
    return out;
}

}  // namespace tarvo_core::projects::plugin_util
