/*
 * Makes folders meant for secrets and refuses folders that other users could tamper with.
 * make_private_folder walks up from the normalised path, collecting the missing ancestors until it
 * meets one that exists. It then creates them outermost first and forces each new folder to 0700
 * with chmod. require_private_folder is a separate stat check of ownership and write bits.
 */
#include "files/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "files/files.hpp"

namespace files {
namespace fs = std::filesystem;
namespace {

constexpr mode_t k_private_mode = S_IRWXU;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string octal(mode_t mode) {
    char text[8];
    // Only the permission and special bits are shown, as four octal digits. For example, a folder
    // mode of 040777 prints as "0777".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

void make_private_folder(const fs::path& folder) {
    // The missing folders, innermost last.
    std::vector<fs::path> missing;
    // Stops at the first path that exists, which must be a folder. For example, for a/b/c with
    // only a present, missing holds a/b/c and then a/b, and creation runs in reverse.
    for (fs::path p = folder.lexically_normal(); !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail("not a folder", p, ENOTDIR);
            break;
        }
        // Any error other than absence, such as a permission denial on stat, ends the search at
        // once.
        if (errno != ENOENT) fail("cannot create the folder", p, errno);
        missing.push_back(p);
        // A path that is its own parent ends the loop, so the walk up cannot repeat forever.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), k_private_mode) != 0) {
            const int error = errno;
            if (error == EEXIST) continue;  // another run made it meanwhile: its mode is its own
            if (refuses_changes(error)) throw FolderNotWritable("folder", *it, "cannot be made", error);
            fail("cannot create the folder", *it, error);
        }
        // mkdir's mode is narrowed by the umask; a folder of secrets needs exactly this one.
        if (::chmod(it->c_str(), k_private_mode) != 0) fail("cannot create the folder", *it, errno);
    }
}

void require_private_folder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) fail("cannot use the folder", folder, errno);
    // A folder owned by root counts as the user's own, so a system folder passes as long as its
    // group and others cannot write to it.
    const bool others_own_it = info.st_uid != ::geteuid() && info.st_uid != 0;
    if (!others_own_it && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    const std::string start = "The folder " + folder.string();
    const std::string refusal = ", so tarvo does not save secrets in it.";
    if (others_own_it) throw UnsafeFolderError(start + " belongs to another user" + refusal);
    throw UnsafeFolderError(start + " can be written by other users (mode " + octal(info.st_mode) + ")" + refusal +
                            " Make it private first (chmod 700).");
}

}  // namespace files
