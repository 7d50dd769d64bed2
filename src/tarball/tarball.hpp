#pragma once

// Tar archives (POSIX pax), gzip-compressed or plain, written through
// libarchive, which is loaded on the first archive: linked, it and the dozen
// libraries it pulls in would cost every start of tarvo, `--help` included.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.hpp"

struct archive;

namespace tarball {

// An archive that could not be written, or a file that changed while it was read.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an entry carries besides its bytes. Owners are not recorded: the
// archive says nothing of who made it.
struct Entry {
    std::string name;        // relative, "/"-separated, as it will be unpacked
    std::uint32_t mode = 0;  // permission bits (0777 and the sticky/set-id bits)
    std::int64_t mtime = 0;  // seconds since the epoch
};

enum class Compression { gzip, none };

class Writer {
public:
    // Creates the archive at `path`, which must not exist yet (mode 0600).
    explicit Writer(const std::filesystem::path& path, Compression compression = Compression::gzip);
    // An archive never closed is left incomplete, and nothing more is
    // written to it (not even the rest of a file cut short); its owner removes it.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void add_folder(const Entry& entry);
    // The `size` bytes of the open regular file `fd`, read from its start in
    // pieces, with a stop request (exits::check_interrupt) looked at before
    // each. Throws Error when the file ends early.
    void add_file(const Entry& entry, int fd, std::uint64_t size);
    void add_file(const Entry& entry, std::string_view content);
    void add_symlink(const Entry& entry, std::string_view target);

    // Writes the end of the archive and closes it; Error when that fails.
    void close();

private:
    struct Free {
        void operator()(::archive* archive) const;
    };

    // libarchive's output: the archive's file, until the writer goes.
    static ssize_t write_out(::archive* archive, void* writer, const void* bytes, std::size_t size);
    void check(int status, std::string_view what);
    void add_header(const Entry& entry, unsigned int type, std::uint64_t size);
    void add_data(const Entry& entry, const char* data, std::size_t size);

    std::filesystem::path m_path;
    files::UniqueFd m_fd;  // outlives the archive, which may still write on being freed
    bool m_abandoned = false;
    std::unique_ptr<::archive, Free> m_archive;
    std::vector<char> m_piece;  // what a file is copied through, kept for the next file
};

}  // namespace tarball
