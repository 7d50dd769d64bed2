#include "tarvo_core/projects/plugin_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "files/files.hpp"
#include "files/walk.hpp"
#include "tarball/tarball.hpp"
#include "tarvo_core/logging/logger.hpp"

namespace tarvo_core::projects::plugin_util {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> k_left_out_folders = {".git", "__pycache__", ".pytest_cache", ".mypy_cache",
                                                                ".ruff_cache"};

const logging::logger::Logger& packaging_log() {
    static const logging::logger::Logger instance = logging::logger::get_logger("tarvo_core.utils.plugin_util");
    return instance;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

struct Project {
    std::string name, description, type, version;
};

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
    if (out.empty() || out.front() == '.') out.insert(0, "plugin");
    return out;
}

bool holds(int folder_fd, const char* name) {
    struct stat info {};
    return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool left_out_folder(int fd, std::string_view name) {
    if (std::find(k_left_out_folders.begin(), k_left_out_folders.end(), name) != k_left_out_folders.end()) return true;
    return holds(fd, "pyvenv.cfg") || holds(fd, "CACHEDIR.TAG");
}

bool left_out_file(std::string_view name) { return name == ".git" || name.ends_with(".pyc") || name.ends_with(".pyo"); }

// Walks the project through descriptors opened without following links, so
// no folder or file can be swapped for a link on the way.
class Packer {
public:
    Packer(const fs::path& root, tarball::Writer& writer, const struct stat& output_folder)
        : m_root(fs::canonical(root)), m_writer(writer), m_output(output_folder) {}

    void pack(const fs::path& root) {
        const files::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) fail("cannot open the project folder", root);
        files::walk(fd.get(), m_root, [this](const files::WalkEntry& found) { return visit(found); });
    }

private:
    // Whether to enter a folder.
    bool visit(const files::WalkEntry& found) {
        const fs::path inner = found.relative;
        const std::string name(found.name);
        const struct stat& info = found.info;
        const tarball::Entry entry{.name = found.relative,
                                   .mode = static_cast<std::uint32_t>(info.st_mode & 07777),
                                   .mtime = info.st_mtim.tv_sec};
        if (S_ISDIR(info.st_mode)) {
            // The archive's own folder, should the temporary folder lie inside the project.
            if (info.st_dev == m_output.st_dev && info.st_ino == m_output.st_ino) return false;
            if (left_out_folder(found.fd, name)) return false;
            m_writer.add_folder(entry);
            return true;
        }
        if (S_ISREG(info.st_mode)) {
            if (!left_out_file(name)) file(found.folder_fd, name, inner, entry);
        } else if (S_ISLNK(info.st_mode)) {
            link(found.folder_fd, name, inner, entry);
        } else {
            packaging_log().warning("Left out of the archive: '" + inner.string() +
                                    "' is not a regular file, a folder or a link");
        }
        return false;
    }

    void file(int parent_fd, const std::string& name, const fs::path& inner, const tarball::Entry& entry) {
        // Non-blocking, so a file swapped for a FIFO meanwhile is refused below instead of waited on.
        const files::UniqueFd fd(::openat(parent_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) fail("cannot read", m_root / inner);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) fail("cannot read", m_root / inner);
        if (!S_ISREG(info.st_mode)) throw files::NotARegularFile(m_root / inner);
        m_writer.add_file(entry, fd.get(), static_cast<std::uint64_t>(info.st_size));
    }

    void link(int parent_fd, const std::string& name, const fs::path& inner, const tarball::Entry& entry) {
        std::string target(PATH_MAX, '\0');
        const ssize_t size = ::readlinkat(parent_fd, name.c_str(), target.data(), target.size());
        if (size < 0) fail("cannot read the link", m_root / inner);
        target.resize(static_cast<std::size_t>(size));

        const fs::path here = inner.has_parent_path() ? m_root / inner.parent_path() : m_root;
        std::error_code error;
        const fs::path resolved = fs::canonical(here / target, error);
        if (error) {
            packaging_log().warning("Left out of the archive: '" + inner.string() + "' is a link that leads nowhere");
            return;
        }
        const fs::path within = resolved.lexically_relative(m_root);
        if (within.empty() || *within.begin() == "..") {
            packaging_log().warning("Left out of the archive: '" + inner.string() +
                                    "' is a link to outside the project");
            return;
        }
        // Relative, so the link means the same wherever the archive is unpacked.
        m_writer.add_symlink(entry, resolved.lexically_relative(here).generic_string());
    }

    fs::path m_root;
    tarball::Writer& m_writer;
    struct stat m_output;
};

}  // namespace

std::optional<std::string> get_type(const std::string& path) {
    const toml::table project = toml::parse_file(path);
    if (const auto type = project["tool"]["tarvo"]["type"].value<std::string>()) return *type;
    return std::nullopt;
}

Package package(const std::filesystem::path& path_abs) {
    Project project = read_project(path_abs);
    Package out{files::TemporaryFolder("tarvo-package-")};
    out.file_name = file_stem(project.name) + ".tar.gz";
    out.tar_gz = out.folder() / out.file_name;
    out.plugin_name = std::move(project.name);
    out.plugin_description = std::move(project.description);
    out.plugin_type = std::move(project.type);
    out.plugin_version = std::move(project.version);

    struct stat output {};
    if (::stat(out.folder().c_str(), &output) != 0) fail("cannot read", out.folder());
    tarball::Writer writer(out.tar_gz);
    Packer(path_abs, writer, output).pack(path_abs);
    writer.close();
    return out;
}

}  // namespace tarvo_core::projects::plugin_util
