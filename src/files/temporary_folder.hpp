#pragma once

#include <filesystem>
#include <string_view>

namespace files {

// A fresh folder of this process alone under the system's temporary folder
// ($TMPDIR, else /tmp), mode 0700, removed with everything in it when the
// owner goes. Only the folder it made is ever removed: a moved-from owner
// holds none.
class TemporaryFolder {
public:
    // `prefix` starts the folder's name ("tarvo-package-"). Throws
    // std::filesystem::filesystem_error when it cannot be made.
    explicit TemporaryFolder(std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty once moved from.
    const std::filesystem::path& path() const { return m_path; }

private:
    void remove() noexcept;

    std::filesystem::path m_path;
};

}  // namespace files
