#include "tarvo_core/containers/build_context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>

#include "files/files.hpp"
#include "files/walk.hpp"

namespace tarvo_core::containers::build_context {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t k_block = 512;
// Bytes gathered before they go to the file, and the piece a file is copied in.
constexpr std::size_t k_buffered = std::size_t{1} << 20;

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void put_text(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

void put_octal(char* field, std::size_t size, unsigned long long value) {
    std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

// The archive as it is written, through a buffer of bounded size.
class TarFile {
public:
    explicit TarFile(const fs::path& path)
        : m_path(path), m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {
        if (!m_fd) fail("cannot create", path, errno);
    }

    void append(std::string_view bytes) {
        m_written += bytes.size();
        m_buffer.append(bytes);
        if (m_buffer.size() >= k_buffered) flush();
    }

    void pad() { append(std::string((k_block - m_written % k_block) % k_block, '\0')); }

    // One header block; names too long for it go ahead in a pax record.
    void header(const std::string& name, char type, unsigned mode, std::uint64_t size, const std::string& link = {}) {
        if (name.size() > 100 || link.size() > 100) {
            std::string records;
            const auto record = [&](const std::string& key, const std::string& value) {
                const std::string body = " " + key + "=" + value + "\n";
                std::size_t length = body.size() + 1;
                while (std::to_string(length).size() + body.size() != length) ++length;
                records += std::to_string(length) + body;
            };
            if (name.size() > 100) record("path", name);
            if (link.size() > 100) record("linkpath", link);
            header("PaxHeaders/" + name.substr(0, 80), 'x', 0644, records.size());
            append(records);
            pad();
        }
        char block[k_block] = {};
        put_text(block, 100, name);
        put_octal(block + 100, 8, mode & 07777);
        put_octal(block + 108, 8, 0);
        put_octal(block + 116, 8, 0);
        put_octal(block + 124, 12, size);
        put_octal(block + 136, 12, 0);
        std::memset(block + 148, ' ', 8);
        block[156] = type;
        put_text(block + 157, 100, link);
        std::memcpy(block + 257,
                    "ustar\0"
                    "00",
                    8);
        unsigned sum = 0;
        for (const char c : block) sum += static_cast<unsigned char>(c);
        std::snprintf(block + 148, 8, "%06o", sum);
        append(std::string_view(block, k_block));
    }

    void add_file(const std::string& name, unsigned mode, std::string_view content) {
        header(name, '0', mode, content.size());
        append(content);
        pad();
    }

    // The regular file `name` in the open folder, copied in pieces.
    void add_file(int folder_fd, std::string_view name, const std::string& shown_name, const fs::path& shown) {
        // Non-blocking, so a file swapped for a FIFO meanwhile is refused below instead of waited on.
        const files::UniqueFd fd(
            ::openat(folder_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) fail("cannot read", shown, errno);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) fail("cannot read", shown, errno);
        if (!S_ISREG(info.st_mode)) throw files::NotARegularFile(shown);
        const auto size = static_cast<std::uint64_t>(info.st_size);
        header(shown_name, '0', info.st_mode, size);
        std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, k_buffered)), '\0');
        for (std::uint64_t left = size; left > 0;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            const ssize_t n = ::read(fd.get(), piece.data(), want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("cannot read", shown, errno);
            // The header holds the size: a file that shrank cannot be packed as it is now.
            if (n == 0) fail("changed while it was read", shown, EIO);
            append(std::string_view(piece.data(), static_cast<std::size_t>(n)));
            left -= static_cast<std::uint64_t>(n);
        }
        pad();
    }

    void close() {
        append(std::string(2 * k_block, '\0'));
        flush();
        if (m_fd.close() != 0) fail("cannot write", m_path, errno);
    }

private:
    void flush() {
        std::string_view rest = m_buffer;
        while (!rest.empty()) {
            const ssize_t n = ::write(m_fd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("cannot write", m_path, errno);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        m_buffer.clear();
    }

    fs::path m_path;
    files::UniqueFd m_fd;
    std::string m_buffer;
    std::uint64_t m_written = 0;
};

}  // namespace

Archive::Archive(files::TemporaryFolder folder)
    : m_folder(std::move(folder)), m_path(m_folder.path() / "context.tar") {}

Archive tar_folder(const fs::path& folder, const std::vector<ExtraFile>& extra) {
    std::set<std::string> replaced;
    for (const auto& [name, content] : extra) replaced.insert(name);
    const files::UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) fail("cannot open", folder, errno);

    Archive archive(files::TemporaryFolder("tarvo-context-"));
    TarFile out(archive.path());
    files::walk(root.get(), folder, [&](const files::WalkEntry& found) {
        const std::string& name = found.relative;
        if (replaced.contains(name)) return true;
        const struct stat& info = found.info;
        if (S_ISLNK(info.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t size =
                ::readlinkat(found.folder_fd, std::string(found.name).c_str(), target.data(), target.size());
            if (size < 0) fail("cannot read the link", folder / name, errno);
            target.resize(static_cast<std::size_t>(size));
            out.header(name, '2', 0777, 0, target);
        } else if (S_ISDIR(info.st_mode)) {
            out.header(name + "/", '5', info.st_mode, 0);
        } else if (S_ISREG(info.st_mode)) {
            out.add_file(found.folder_fd, found.name, name, folder / name);
        }
        return true;
    });
    for (const auto& [name, content] : extra) out.add_file(name, 0644, content);
    out.close();
    return archive;
}

}  // namespace tarvo_core::containers::build_context
