#pragma once

// The context of an image build: a folder's files as a plain tar archive
// (POSIX pax), plus files made for the build.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/temporary_folder.hpp"

namespace tarvo_core::containers::build_context {

// A file put into the archive from memory: its path in the archive, its bytes.
using ExtraFile = std::pair<std::string, std::string>;

// An archive written to disk, so a context of any size costs no memory. It
// lies alone in a fresh private temporary folder, removed whole when the
// archive goes.
class Archive {
public:
    explicit Archive(files::TemporaryFolder folder);

    const std::filesystem::path& path() const { return m_path; }

private:
    files::TemporaryFolder m_folder;
    std::filesystem::path m_path;
};

// The archive of everything under `folder` (paths relative to it; folders,
// regular files and symbolic links, the links stored as links and never
// followed; modes kept, owners and times left out), then `extra`, which
// replaces what the folder has at the same path. Throws
// std::filesystem::filesystem_error when the folder cannot be read,
// tarball::Error when a file vanishes or shrinks while it is read or the
// archive cannot be written, and exits::Interrupted on a stop request;
// nothing is left on disk then.
Archive tar_folder(const std::filesystem::path& folder, const std::vector<ExtraFile>& extra = {});

}  // namespace tarvo_core::containers::build_context
