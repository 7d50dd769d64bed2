#pragma once

// Plug-in projects: folders whose pyproject.toml describes a plug-in.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "files/temporary_folder.hpp"

namespace tarvo_core::projects::plugin_util {

// The plug-in's type: the text `type` of the table [tool.tarvo] in the
// pyproject.toml at `path`; absent when the table or the text is missing.
// Throws std::runtime_error when the file cannot be read or is not TOML.
std::optional<std::string> get_type(const std::string& path);

// The type of a project that declares none: a simulator.
inline constexpr const char* k_default_type = "sim";

// A project that cannot be packaged: no readable pyproject.toml, no name.
class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A packaged project: the .tar.gz and what the project says of itself. It
// owns the fresh private folder the archive lies in, which holds nothing
// else, and removes it whole when it goes.
class Package {
public:
    std::filesystem::path tar_gz;    // the archive, inside the package's own folder
    std::string file_name;           // the archive's file name
    std::string plugin_name;         // [project] name
    std::string plugin_description;  // [project] description, empty when none
    std::string plugin_type;         // [tool.tarvo] type, k_default_type when none
    std::string plugin_version;      // [project] version, empty when none

    // Takes `folder` over; the caller fills in the values.
    explicit Package(files::TemporaryFolder folder) : m_folder(std::move(folder)) {}
    Package(Package&&) noexcept = default;
    Package& operator=(Package&&) noexcept = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    ~Package() = default;

    // The folder the archive lies in; empty once moved from.
    const std::filesystem::path& folder() const { return m_folder.path(); }

private:
    files::TemporaryFolder m_folder;
};

// Packs the project folder `path_abs` into a .tar.gz in a fresh private
// temporary folder. Left out: .git, virtual environments (folders holding
// pyvenv.cfg), caches (__pycache__, folders tagged with CACHEDIR.TAG, the
// caches of pytest, mypy and ruff, compiled Python), anything that is not a
// folder, a regular file or a symbolic link, and symbolic links that lead
// nowhere or out of the project (each named in a warning); a link that stays
// inside is kept as a link, relative to where it lies, unless that is longer
// than a link may hold: then the file it leads to is stored in its place
// (named in a warning too), read down from the project's own folder. Nothing
// is followed out of the project. A failure, or a stop request, removes the
// folder it made. Throws PackageError, tarball::Error (also for anything that
// vanishes or shrinks while it is archived, and for a link whose file is no
// longer the one it was found to lead to), std::filesystem::filesystem_error
// or exits::Interrupted.
Package package(const std::filesystem::path& path_abs);

}  // namespace tarvo_core::projects::plugin_util
