#include "tarball/tarball.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "dynload/library.hpp"

namespace tarball {
namespace {

// The functions of libarchive this module calls, bound on the first archive.
struct Library {
#define TARVO_ARCHIVE_FUNCTION(name) decltype(&::archive_##name) name = nullptr;
    TARVO_ARCHIVE_FUNCTION(write_new)
    TARVO_ARCHIVE_FUNCTION(write_add_filter_gzip)
    TARVO_ARCHIVE_FUNCTION(write_set_format_pax_restricted)
    TARVO_ARCHIVE_FUNCTION(write_open_fd)
    TARVO_ARCHIVE_FUNCTION(write_header)
    TARVO_ARCHIVE_FUNCTION(write_data)
    TARVO_ARCHIVE_FUNCTION(write_close)
    TARVO_ARCHIVE_FUNCTION(write_free)
    TARVO_ARCHIVE_FUNCTION(error_string)
    TARVO_ARCHIVE_FUNCTION(entry_new)
    TARVO_ARCHIVE_FUNCTION(entry_free)
    TARVO_ARCHIVE_FUNCTION(entry_copy_pathname)
    TARVO_ARCHIVE_FUNCTION(entry_copy_symlink)
    TARVO_ARCHIVE_FUNCTION(entry_set_filetype)
    TARVO_ARCHIVE_FUNCTION(entry_set_perm)
    TARVO_ARCHIVE_FUNCTION(entry_set_size)
    TARVO_ARCHIVE_FUNCTION(entry_set_mtime)
#undef TARVO_ARCHIVE_FUNCTION
};

// The library must be the one the headers describe.
static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3, "tarball loads libarchive.so.13");
constexpr const char* k_library = "libarchive.so.13";

const Library& lib() {
    static const Library loaded = [] {
        Library library;
        try {
            const dynload::Library archive(k_library, "libarchive", "libarchive13");
#define TARVO_ARCHIVE_BIND(name) archive.bind(library.name, "archive_" #name);
            TARVO_ARCHIVE_BIND(write_new)
            TARVO_ARCHIVE_BIND(write_add_filter_gzip)
            TARVO_ARCHIVE_BIND(write_set_format_pax_restricted)
            TARVO_ARCHIVE_BIND(write_open_fd)
            TARVO_ARCHIVE_BIND(write_header)
            TARVO_ARCHIVE_BIND(write_data)
            TARVO_ARCHIVE_BIND(write_close)
            TARVO_ARCHIVE_BIND(write_free)
            TARVO_ARCHIVE_BIND(error_string)
            TARVO_ARCHIVE_BIND(entry_new)
            TARVO_ARCHIVE_BIND(entry_free)
            TARVO_ARCHIVE_BIND(entry_copy_pathname)
            TARVO_ARCHIVE_BIND(entry_copy_symlink)
            TARVO_ARCHIVE_BIND(entry_set_filetype)
            TARVO_ARCHIVE_BIND(entry_set_perm)
            TARVO_ARCHIVE_BIND(entry_set_size)
            TARVO_ARCHIVE_BIND(entry_set_mtime)
#undef TARVO_ARCHIVE_BIND
        } catch (const dynload::LoadError& missing) {
            throw Error(missing.what());
        }
        return library;
    }();
    return loaded;
}

struct EntryFree {
    void operator()(::archive_entry* entry) const { lib().entry_free(entry); }
};
using EntryPtr = std::unique_ptr<::archive_entry, EntryFree>;

EntryPtr make_entry(const Entry& entry, unsigned int type) {
    EntryPtr out(lib().entry_new());
    if (!out) throw Error("out of memory for an archive entry");
    lib().entry_copy_pathname(out.get(), entry.name.c_str());
    lib().entry_set_filetype(out.get(), type);
    lib().entry_set_perm(out.get(), static_cast<::mode_t>(entry.mode & 07777));
    lib().entry_set_mtime(out.get(), static_cast<::time_t>(entry.mtime), 0);
    return out;
}

}  // namespace

Writer::Writer(const std::filesystem::path& path) : m_path(path) {
    m_fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_fd) {
        throw std::filesystem::filesystem_error("cannot create the archive", path,
                                                std::error_code(errno, std::generic_category()));
    }
    m_archive.reset(lib().write_new());
    if (!m_archive) throw Error("out of memory for an archive");
    check(lib().write_add_filter_gzip(m_archive.get()), "choose gzip");
    check(lib().write_set_format_pax_restricted(m_archive.get()), "choose the tar format");
    check(lib().write_open_fd(m_archive.get(), m_fd.get()), "open");
}

void Writer::Free::operator()(::archive* archive) const { lib().write_free(archive); }

void Writer::check(int status, std::string_view what) {
    // A warning (a name that cannot be converted, say) still writes the entry.
    if (status >= ARCHIVE_WARN) return;
    const char* reason = lib().error_string(m_archive.get());
    throw Error("cannot " + std::string(what) + " " + m_path.string() + ": " +
                (reason != nullptr ? reason : "unknown error"));
}

void Writer::add_folder(const Entry& entry) {
    const EntryPtr header = make_entry(entry, AE_IFDIR);
    check(lib().write_header(m_archive.get(), header.get()), "add '" + entry.name + "' to");
}

void Writer::add_symlink(const Entry& entry, std::string_view target) {
    const EntryPtr header = make_entry(entry, AE_IFLNK);
    lib().entry_copy_symlink(header.get(), std::string(target).c_str());
    check(lib().write_header(m_archive.get(), header.get()), "add '" + entry.name + "' to");
}

void Writer::add_file(const Entry& entry, int fd, std::uint64_t size) {
    const EntryPtr header = make_entry(entry, AE_IFREG);
    lib().entry_set_size(header.get(), static_cast<la_int64_t>(size));
    check(lib().write_header(m_archive.get(), header.get()), "add '" + entry.name + "' to");

    constexpr std::size_t k_piece = std::size_t{1} << 20;
    std::vector<char> buffer(k_piece);
    std::uint64_t left = size;
    off_t offset = 0;
    while (left > 0) {
        const std::size_t want = left < k_piece ? static_cast<std::size_t>(left) : k_piece;
        const ssize_t got = ::pread(fd, buffer.data(), want, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error("cannot read '" + entry.name + "': " + std::strerror(errno));
        // The header already promised `size` bytes: a shorter file cannot be archived faithfully.
        if (got == 0) throw Error("'" + entry.name + "' got shorter while it was archived");
        const la_ssize_t written = lib().write_data(m_archive.get(), buffer.data(), static_cast<std::size_t>(got));
        if (written < 0) check(static_cast<int>(written), "write '" + entry.name + "' to");
        left -= static_cast<std::uint64_t>(got);
        offset += got;
    }
}

void Writer::close() {
    check(lib().write_close(m_archive.get()), "finish");
    if (const int error = m_fd.close(); error != 0) {
        throw std::filesystem::filesystem_error("cannot finish the archive", m_path,
                                                std::error_code(error, std::generic_category()));
    }
}

}  // namespace tarball
