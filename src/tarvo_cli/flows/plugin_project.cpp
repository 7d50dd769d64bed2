/*
 * Creates plug-in projects from embedded templates without ever writing into an existing folder.
 * create derives a folder name and refuses one that exists, then fills each template into a hidden
 * scratch folder beside it (an Aside). It renames that folder onto the name with RENAME_NOREPLACE
 * or, where that flag is unsupported, claims the name with mkdir first. The Aside deletes its
 * folder when an exception unwinds; release leaves the renamed project in place.
 */
#include "tarvo_cli/flows/plugin_project.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "files/files.hpp"
#include "tarvo_core/projects/module_util.hpp"

namespace tarvo_cli::flows::plugin_project {
namespace {

namespace module_util = tarvo_core::projects::module_util;

// Only these ASCII characters pass through unchanged; everything else, every byte above ASCII
// included, turns into a dash.
bool is_kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// A new folder beside `target`, named after it, made with the user's usual
// permissions; removed with what it holds unless released.
class Aside {
public:
    explicit Aside(const std::filesystem::path& target) {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Up to 100 random hidden names such as ".my-agent.new-123456" are tried. EEXIST means
            // a clash and another try; any other mkdir error stops at once.
            const std::filesystem::path candidate = target.parent_path() / ("." + target.filename().string() + ".new-" +
                                                                            std::to_string(random() % 1000000));
            if (::mkdir(candidate.c_str(), 0777) == 0) {
                m_path = candidate;
                return;
            }
            if (errno != EEXIST)
                throw std::system_error(errno, std::generic_category(), "could not make " + candidate.string());
        }
        throw std::runtime_error("could not make a folder beside " + target.string());
    }
    ~Aside() {
        // A released Aside owns nothing. Removal errors are swallowed, since the destructor may
        // run while an exception unwinds.
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

[[noreturn]] void refuse_existing(const std::filesystem::path& folder) {
    throw CreateError(folder.string() + " already exists; choose another name or location");
}

// Renames the finished project into place; never over anything that is there.
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE fails with EEXIST instead of replacing, so a folder made after create's
    // existence check is still refused.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) refuse_existing(to);
    // Only EINVAL or ENOSYS, a file system or kernel without the flag, lead to the fallback; other
    // errors are reported.
    if (errno != EINVAL && errno != ENOSYS)
        throw std::system_error(errno, std::generic_category(), "could not create " + to.string());
    // A file system without the flag: claim the name first, so a folder made
    // meanwhile is never replaced, then move onto the empty claim.
    if (::mkdir(to.c_str(), 0700) != 0) {
        if (errno == EEXIST) refuse_existing(to);
        throw std::system_error(errno, std::generic_category(), "could not create " + to.string());
    }
    // A rename onto an empty directory replaces it, so the project takes the place of the empty
    // claim made just above.
    std::filesystem::rename(from, to);
}

}  // namespace

// Example: "../x" gives "..-x" (the "/" becomes one dash), and the leading dots and dash are then
// stripped, leaving "x". "My  Agent!" gives "My-Agent-", because a run of dropped characters adds
// a dash only when the slug does not already end in one.
std::string folder_name(std::string_view name, std::string_view kind) {
    std::string slug;
    for (const char c : name) {
        if (is_kept(c))
            slug += c;
        else if (!slug.ends_with('-'))
            slug += '-';
    }
    const std::size_t start = slug.find_first_not_of(".-");
    slug = start == std::string::npos ? std::string() : slug.substr(start);
    // A name made only of dropped characters, such as "!!!", ends up empty and falls back to kind.
    return slug.empty() ? std::string(kind) : slug;
}

std::filesystem::path create(std::span<const files::EmbeddedFile> template_files, std::string_view kind,
                             const std::string& type, const std::string& name, const std::string& description,
                             const std::string& location) {
    // An empty location means the current folder; the base and any missing parents are made before
    // the check.
    const std::filesystem::path base = files::expand_user(location.empty() ? "." : location);
    std::filesystem::create_directories(base);
    std::filesystem::path folder = base / folder_name(name, kind);
    std::error_code error;
    // symlink_status looks at the name itself, so even a dangling symbolic link under that name is
    // refused.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) refuse_existing(folder);

    Aside aside(folder);
    // Each template is filled with the name, description and type and written into the scratch
    // folder; a failure leaves the Aside to delete what was written.
    for (const files::EmbeddedFile& file : template_files)
        module_util::write_new(
            aside.path() / file.name,
            module_util::filled_file(file.name, file.content,
                                     {{"name", name}, {"description", description}, {"type", type}}));
    move_into_place(aside.path(), folder);
    // Released only after the rename succeeds: any throw before it deletes the scratch folder, so
    // nothing is left behind.
    aside.release();
    return folder;
}

}  // namespace tarvo_cli::flows::plugin_project
