#include "tarvo_core/containers/build_context.hpp"

#include <fcntl.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "files/files.hpp"
#include "tarball/tarball.hpp"
#include "tarball/tree.hpp"

namespace tarvo_core::containers::build_context {

namespace fs = std::filesystem;

Archive::Archive(files::TemporaryFolder folder)
    : m_folder(std::move(folder)), m_path(m_folder.path() / "context.tar") {}

Archive tar_folder(const fs::path& folder, const std::vector<ExtraFile>& extra) {
    std::set<std::string> replaced;
    for (const auto& [name, content] : extra) replaced.insert(name);
    const files::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) throw fs::filesystem_error("cannot open", folder, std::error_code(errno, std::generic_category()));

    Archive archive(files::TemporaryFolder("tarvo-context-"));
    // The engine reads the context as a plain tar.
    tarball::Writer out(archive.path(), tarball::Compression::none);
    tarball::add_tree(out, root.get(), folder,
                      {.take = [&](const files::WalkEntry& found) { return !replaced.contains(found.relative); },
                       .keep_times = false});
    for (const auto& [name, content] : extra) out.add_file({.name = name, .mode = 0644, .mtime = 0}, content);
    out.close();
    return archive;
}

}  // namespace tarvo_core::containers::build_context
