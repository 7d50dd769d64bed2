/*
 * Builds a ustar tar archive in memory from a folder's tree, plus extra files that replace or add
 * entries. Entries are sorted and carry zero owners and times, so the same tree yields the same
 * bytes. Names or link targets longer than 100 characters get a pax record ahead of their header.
 */
#include "tarvo_core/utils/build_context.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "files/files.hpp"

namespace tarvo_core::utils::build_context {
namespace {

constexpr std::size_t k_block = 512;

// Copies at most `size` bytes and adds no terminator; the zeroed block supplies one for shorter
// text.
void put_text(char* field, std::size_t size, std::string_view text) {
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Zero-padded to size-1 octal digits plus a NUL, so mode 0644 in an 8-byte field becomes
// "0000644\0".
void put_octal(char* field, std::size_t size, unsigned long long value) {
    std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

// Rounds up to the next multiple of 512; the outer modulo adds nothing when the size is already a
// multiple.
void pad(std::string& out) { out.append((k_block - out.size() % k_block) % k_block, '\0'); }

// One header block; names too long for it go ahead in a pax record.
void header(std::string& out, const std::string& name, char type, unsigned mode, std::size_t size,
            const std::string& link = {}) {
    if (name.size() > 100 || link.size() > 100) {
        std::string records;
        const auto record = [&](const std::string& key, const std::string& value) {
            const std::string body = " " + key + "=" + value + "\n";
            // A record's length counts its own digits. For the body " path=abc\n" (10 bytes), 11
            // has two digits, so 2+10=12. The length becomes 12, which fits, and the record is "12
            // path=abc\n".
            std::size_t length = body.size() + 1;
            while (std::to_string(length).size() + body.size() != length) ++length;
            records += std::to_string(length) + body;
        };
        if (name.size() > 100) record("path", name);
        if (link.size() > 100) record("linkpath", link);
        // The prefix keeps the pax header's own name at 91 characters at most, so this nested call
        // never recurses again.
        header(out, "PaxHeaders/" + name.substr(0, 80), 'x', 0644, records.size());
        out += records;
        pad(out);
    }
    char block[k_block] = {};
    put_text(block, 100, name);
    put_octal(block + 100, 8, mode & 07777);
    put_octal(block + 108, 8, 0);
    put_octal(block + 116, 8, 0);
    put_octal(block + 124, 12, size);
    put_octal(block + 136, 12, 0);
    // The checksum is taken with its own field set to spaces.
    std::memset(block + 148, ' ', 8);
    block[156] = type;
    put_text(block + 157, 100, link);
    std::memcpy(block + 257,
                "ustar\0"
                "00",
                8);
    unsigned sum = 0;
    for (const char c : block) sum += static_cast<unsigned char>(c);
    // Six octal digits and a NUL; the eighth byte keeps its space.
    std::snprintf(block + 148, 8, "%06o", sum);
    out.append(block, k_block);
}

void add_file(std::string& out, const std::string& name, unsigned mode, const std::string& content) {
    header(out, name, '0', mode, content.size());
    out += content;
    pad(out);
}

}  // namespace

std::string tar_folder(const std::filesystem::path& folder, const std::vector<ExtraFile>& extra) {
    namespace fs = std::filesystem;
    std::set<std::string> replaced;
    // A folder entry whose relative path matches an extra file's name is left out, and the extra
    // file takes its place.
    for (const auto& [name, content] : extra) replaced.insert(name);
    std::vector<fs::directory_entry> entries(fs::recursive_directory_iterator(folder), {});
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        if (replaced.contains(name)) continue;
        const fs::file_status status = entry.symlink_status();
        const auto mode = static_cast<unsigned>(status.permissions());
        if (fs::is_symlink(status))
            header(out, name, '2', 0777, 0, fs::read_symlink(entry.path()).string());
        else if (fs::is_directory(status))
            header(out, name + "/", '5', mode, 0);
        else if (fs::is_regular_file(status))
            add_file(out, name, mode, files::read_file(entry.path()));
    }
    // Extra files come after all folder entries, each with mode 0644.
    for (const auto& [name, content] : extra) add_file(out, name, 0644, content);
    // Two zero blocks end the archive.
    out.append(2 * k_block, '\0');
    return out;
}

}  // namespace tarvo_core::utils::build_context
