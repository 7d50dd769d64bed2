#pragma once

// Gzip-compressed tar archives (POSIX pax), written through libarchive, which
// is loaded on the first archive: linked, it and the dozen libraries it pulls
// in would cost every start of tarvo, `--help` included.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

class Writer {
public:
    // Creates the archive at `path`, which must not exist yet (mode 0600).
    explicit Writer(const std::filesystem::path& path);
    // An archive never closed is left incomplete; its owner removes it.
    ~Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void add_folder(const Entry& entry);
    // The `size` bytes of the open regular file `fd`, read from its start.
    // Throws Error when the file ends early.
    void add_file(const Entry& entry, int fd, std::uint64_t size);
    void add_symlink(const Entry& entry, std::string_view target);

    // Writes the end of the archive and closes it; Error when that fails.
    void close();

private:
    struct Free {
        void operator()(::archive* archive) const;
    };

    void check(int status, std::string_view what);

    std::filesystem::path m_path;
    files::UniqueFd m_fd;  // outlives the archive, which may still write on being freed
    std::unique_ptr<::archive, Free> m_archive;
};

}  // namespace tarball
