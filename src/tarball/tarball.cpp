/*
 * Writes tar archives through libarchive functions looked up at run time rather than linked. lib()
 * loads and binds them once, on the first archive; Writer then creates its file exclusively,
 * chooses gzip or no filter and the pax format, and gives libarchive write_out as its output,
 * which writes to the writer's descriptor. Each entry is a header made by make_entry followed, for
 * regular files, by its data, copied from a descriptor in pieces through a buffer the writer
 * keeps. close must be called to finish the archive; a Writer destroyed without it marks itself
 * abandoned, so libarchive's last writes fail.
 */
#include "tarball/tarball.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "dynload/library.hpp"
#include "exits/interrupt.hpp"

namespace tarball {
namespace {

// The functions of libarchive this module calls, bound on the first archive.
struct Library {
// The argument is a name, pasted into another and declared: no expression to put in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TARVO_ARCHIVE_FUNCTION(name) decltype(&::archive_##name) name = nullptr;
    // Each line declares a pointer with the exact type of the libarchive function of that name,
    // null until lib() binds it.
    TARVO_ARCHIVE_FUNCTION(write_new)
    TARVO_ARCHIVE_FUNCTION(write_add_filter_gzip)
    TARVO_ARCHIVE_FUNCTION(write_set_format_pax_restricted)
    TARVO_ARCHIVE_FUNCTION(write_open)
    TARVO_ARCHIVE_FUNCTION(write_set_bytes_in_last_block)
    TARVO_ARCHIVE_FUNCTION(set_error)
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
// The static_assert above ties this name to the headers' major version 3.
constexpr const char* k_library = "libarchive.so.13";

const Library& lib() {
    // A function-local static: built once, and if the lambda throws, the next call tries again, as
    // the language requires of such statics.
    static const Library loaded = [] {
        Library library;
        try {
            const dynload::Library archive(k_library, "libarchive", "libarchive13");
#define TARVO_ARCHIVE_BIND(name) archive.bind(library.name, "archive_" #name);
            TARVO_ARCHIVE_BIND(write_new)
            TARVO_ARCHIVE_BIND(write_add_filter_gzip)
            TARVO_ARCHIVE_BIND(write_set_format_pax_restricted)
            TARVO_ARCHIVE_BIND(write_open)
            TARVO_ARCHIVE_BIND(write_set_bytes_in_last_block)
            TARVO_ARCHIVE_BIND(set_error)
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
            // A missing library or function comes out as tarball::Error carrying the loader's
            // message, so callers catch one type.
            throw Error(missing.what());
        }
        return library;
    }();
    return loaded;
}

struct EntryFree {
    // Frees the entry through the same bound library that made it.
    void operator()(::archive_entry* entry) const { lib().entry_free(entry); }
};
using EntryPtr = std::unique_ptr<::archive_entry, EntryFree>;

EntryPtr make_entry(const Entry& entry, unsigned int type) {
    EntryPtr out(lib().entry_new());
    if (!out) throw Error("out of memory for an archive entry");
    lib().entry_copy_pathname(out.get(), entry.name.c_str());
    lib().entry_set_filetype(out.get(), type);
    // Only permission, sticky and set-id bits go in; the file type comes from `type`, so mode
    // 0100644 gives 0644.
    lib().entry_set_perm(out.get(), static_cast<::mode_t>(entry.mode & 07777));
    // The nanosecond part is always 0: only whole seconds are recorded.
    lib().entry_set_mtime(out.get(), static_cast<::time_t>(entry.mtime), 0);
    return out;
}

// 1 MiB, the largest buffer add_file copies a file through.
constexpr std::size_t k_piece = std::size_t{1} << 20;

}  // namespace

Writer::Writer(const std::filesystem::path& path, Compression compression) : m_path(path) {
    // O_EXCL refuses an existing path and O_NOFOLLOW a symbolic link as the last name, so only a
    // newly made file, mode 0600, is written.
    m_fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_fd) {
        throw std::filesystem::filesystem_error("cannot create the archive", path,
                                                std::error_code(errno, std::generic_category()));
    }
    m_archive.reset(lib().write_new());
    if (!m_archive) throw Error("out of memory for an archive");
    // From here each step goes through check, which throws; the members already built, descriptor
    // included, are then released by their own destructors.
    if (compression == Compression::gzip) check(lib().write_add_filter_gzip(m_archive.get()), "choose gzip");
    check(lib().write_set_format_pax_restricted(m_archive.get()), "choose the tar format");
    // As libarchive does for a file it is given: the last block not padded.
    check(lib().write_set_bytes_in_last_block(m_archive.get(), 1), "open");
    // `this` is the client data libarchive hands back to write_out, so the Writer must stay where
    // it is; it can be neither copied nor moved.
    check(lib().write_open(m_archive.get(), this, nullptr, &Writer::write_out, nullptr), "open");
}

// Freeing an archive not closed would finish it first, the rest of a file
// cut short included: a stop in the middle of a large file would then write
// that much more. Once abandoned, every write fails and the freeing stops at the first.
Writer::~Writer() { m_abandoned = true; }

// libarchive's write callback. It writes all `size` bytes, retrying a write cut by a signal and
// going on after a partial write, then reports the whole size. Once the destructor has set
// m_abandoned it records ECANCELED and returns -1: m_archive, declared after m_fd and m_abandoned,
// is freed before them, so its final writes meet this check with the descriptor still open.
ssize_t Writer::write_out(::archive* archive, void* writer, const void* bytes, std::size_t size) {
    const auto* self = static_cast<const Writer*>(writer);
    if (self->m_abandoned) {
        lib().set_error(archive, ECANCELED, "Abandoned");
        return -1;
    }
    const auto* left = static_cast<const char*>(bytes);
    for (std::size_t rest = size; rest > 0;) {
        // A partial write moves on: with 10240 bytes and a write that takes 4096, the next call
        // writes the remaining 6144 from `left` + 4096.
        const ssize_t written = ::write(self->m_fd.get(), left, rest);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            lib().set_error(archive, errno, "Write error");
            return -1;
        }
        left += written;
        rest -= static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(size);
}

void Writer::Free::operator()(::archive* archive) const { lib().write_free(archive); }

// ARCHIVE_OK and ARCHIVE_WARN pass; ARCHIVE_FAILED and ARCHIVE_FATAL, which are lower, throw Error
// naming the action, the archive's path and libarchive's message.
void Writer::check(int status, std::string_view what) {
    // A warning (a name that cannot be converted, say) still writes the entry.
    if (status >= ARCHIVE_WARN) return;
    const char* reason = lib().error_string(m_archive.get());
    throw Error("cannot " + std::string(what) + " " + m_path.string() + ": " +
                (reason != nullptr ? reason : "unknown error"));
}

// A folder entry has size 0 and no data after its header.
void Writer::add_folder(const Entry& entry) { add_header(entry, AE_IFDIR, 0); }

void Writer::add_symlink(const Entry& entry, std::string_view target) {
    const EntryPtr header = make_entry(entry, AE_IFLNK);
    // A string_view need not end in a NUL, so the target is copied into a std::string for c_str().
    lib().entry_copy_symlink(header.get(), std::string(target).c_str());
    check(lib().write_header(m_archive.get(), header.get()), "add '" + entry.name + "' to");
}

void Writer::add_header(const Entry& entry, unsigned int type, std::uint64_t size) {
    const EntryPtr header = make_entry(entry, type);
    // The size written here must match the bytes add_data later sends for this entry.
    lib().entry_set_size(header.get(), static_cast<la_int64_t>(size));
    check(lib().write_header(m_archive.get(), header.get()), "add '" + entry.name + "' to");
}

void Writer::add_data(const Entry& entry, const char* data, std::size_t size) {
    // write_data returns the bytes taken or a negative status; only the negative case goes through
    // check, which then throws.
    const la_ssize_t written = lib().write_data(m_archive.get(), data, size);
    if (written < 0) check(static_cast<int>(written), "write '" + entry.name + "' to");
}

void Writer::add_file(const Entry& entry, std::string_view content) {
    add_header(entry, AE_IFREG, content.size());
    add_data(entry, content.data(), content.size());
}

void Writer::add_file(const Entry& entry, int fd, std::uint64_t size) {
    add_header(entry, AE_IFREG, size);
    // Never more than a piece, whatever the size: a small file costs a small buffer.
    if (m_piece.size() < k_piece && m_piece.size() < size)
        m_piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, k_piece)));
    std::uint64_t left = size;
    off_t offset = 0;
    while (left > 0) {
        exits::check_interrupt();
        // pread goes by offset, so the descriptor's own position is neither used nor moved.
        const std::size_t want = std::min<std::uint64_t>(left, m_piece.size());
        const ssize_t got = ::pread(fd, m_piece.data(), want, offset);
        // An interrupted read is tried again at the same offset, after another look for a stop
        // request.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error("cannot read '" + entry.name + "': " + std::strerror(errno));
        // The header already promised `size` bytes: a shorter file cannot be archived faithfully.
        if (got == 0) throw Error("'" + entry.name + "' got shorter while it was archived");
        // A short read is written as it came, and the next pass asks for the rest from the new
        // offset.
        add_data(entry, m_piece.data(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
        offset += got;
    }
}

void Writer::close() {
    // write_close writes the end of the archive through write_out; only then is the descriptor
    // closed and any error from closing it reported.
    check(lib().write_close(m_archive.get()), "finish");
    if (const int error = m_fd.close(); error != 0) {
        throw std::filesystem::filesystem_error("cannot finish the archive", m_path,
                                                std::error_code(error, std::generic_category()));
    }
}

}  // namespace tarball
