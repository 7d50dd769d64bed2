/*
 * Reads a gzip-compressed tar archive through libarchive into a map from each entry's path to its
 * kind, permission bits, modification time, bytes and link target. Problems are reported with
 * ADD_FAILURE rather than thrown, so the test goes on with whatever entries were read.
 */
#include "support/tar_listing.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

namespace tarvo_test {

std::map<std::string, TarEntry> read_tar_gz(const std::filesystem::path& path) {
    std::map<std::string, TarEntry> out;
    // The reader is freed by archive_read_free on every return path.
    const std::unique_ptr<::archive, int (*)(::archive*)> reader(::archive_read_new(), ::archive_read_free);
    ::archive_read_support_filter_gzip(reader.get());
    ::archive_read_support_format_tar(reader.get());
    if (::archive_read_open_filename(reader.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << ::archive_error_string(reader.get());
        return out;
    }
    ::archive_entry* header = nullptr;
    int status = ARCHIVE_OK;
    while ((status = ::archive_read_next_header(reader.get(), &header)) == ARCHIVE_OK) {
        TarEntry entry;
        entry.mode = ::archive_entry_perm(header);
        entry.mtime = ::archive_entry_mtime(header);
        // Any other file type keeps the kind '?'.
        switch (::archive_entry_filetype(header)) {
            case AE_IFREG:
                entry.kind = 'f';
                break;
            case AE_IFDIR:
                entry.kind = 'd';
                break;
            case AE_IFLNK:
                entry.kind = 'l';
                entry.target = ::archive_entry_symlink(header);
                break;
            default:
                break;
        }
        char buffer[8192];
        la_ssize_t got = 0;
        // Reads in 8 KiB pieces until 0 marks the entry's end or a negative value an error; an
        // error fails the test but the entry is still recorded.
        while ((got = ::archive_read_data(reader.get(), buffer, sizeof buffer)) > 0)
            entry.content.append(buffer, static_cast<std::size_t>(got));
        if (got < 0) ADD_FAILURE() << "cannot read " << path << ": " << ::archive_error_string(reader.get());
        // A name that appears twice keeps the later entry.
        out[::archive_entry_pathname(header)] = std::move(entry);
    }
    // The loop stops on any status but ARCHIVE_OK; only ARCHIVE_EOF means the whole archive was
    // read.
    if (status != ARCHIVE_EOF) ADD_FAILURE() << "cannot read " << path << ": " << ::archive_error_string(reader.get());
    return out;
}

}  // namespace tarvo_test
