#pragma once

// Files no one may change, for tests of how the system says it was refused.

#include <filesystem>

namespace tarvo_test {

// A file or folder marked immutable for this object's lifetime: no one, root
// included, may change, replace or remove it, nor change what a folder holds.
// The mark needs a file system that has it and the right to set it.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::filesystem::path& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // Whether the mark could be set here.
    explicit operator bool() const { return m_set; }

private:
    bool set(bool immutable) const;

    std::filesystem::path m_path;
    bool m_set = false;
};

}  // namespace tarvo_test
