#include "files/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the process's umask for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

TEST(PrivateFolder, NewFoldersAre0700WhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
        tarvo_test::TempDir home;
        {
            const ScopedUmask scoped(mask);
            files::make_private_folder(home.path() / ".tarvo" / "logs");
        }
        EXPECT_EQ(mode_of(home.path() / ".tarvo"), 0700u) << "umask " << std::oct << mask;
        EXPECT_EQ(mode_of(home.path() / ".tarvo" / "logs"), 0700u) << "umask " << std::oct << mask;
        EXPECT_NO_THROW(files::require_private_folder(home.path() / ".tarvo" / "logs"));
    }
}

TEST(PrivateFolder, AnExistingFolderKeepsItsMode) {
    tarvo_test::TempDir home;
    const fs::path folder = home.path() / ".tarvo";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    files::make_private_folder(folder / "logs");
    EXPECT_EQ(mode_of(folder), 0755u);
    EXPECT_EQ(mode_of(folder / "logs"), 0700u);
}

TEST(PrivateFolder, AFileInThePathIsAnError) {
    tarvo_test::TempDir home;
    std::ofstream(home.path() / ".tarvo") << "not a folder";
    EXPECT_THROW(files::make_private_folder(home.path() / ".tarvo" / "logs"), fs::filesystem_error);
}

// A folder the user may not make, as its parent takes no new folder, is
// refused in one sentence naming the parent and saying what to do, and
// nothing is made. Taken as "nobody": root is refused nothing.
TEST(PrivateFolder, AFolderWhoseParentTheUserMayNotWriteInIsRefusedInOneSentence) {
    struct Case {
        fs::path wanted;   // under the home folder
        fs::path refused;  // the first missing folder
    };
    const Case cases[] = {
        {".tarvo/compute", ".tarvo/compute"},
        {".tarvo/logs/deep", ".tarvo/logs"},
    };
    for (const Case& c : cases) {
        tarvo_test::TempDir home;
        const fs::path folder = home.path() / ".tarvo";
        fs::create_directory(folder);
        fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        tarvo_test::give_to_nobody(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

        const auto errors = tarvo_test::errors_as_nobody({[&] { files::make_private_folder(home.path() / c.wanted); }});
        EXPECT_EQ(errors, std::vector<std::string>{"The folder " + (home.path() / c.refused).string() +
                                                   " cannot be made, as you may not write in " + folder.string() +
                                                   "; give yourself write access to that folder, then try again."})
            << c.wanted;
        EXPECT_TRUE(fs::is_empty(folder)) << c.wanted;
    }
}

TEST(PrivateFolder, SecretsGoOnlyWhereNoOtherUserMayWrite) {
    const std::pair<mode_t, bool> cases[] = {
        {0700, true},  {0755, true},  {0500, true},  {0770, false},
        {0720, false}, {0702, false}, {0777, false}, {01777, false},
    };
    for (const auto& [mode, accepted] : cases) {
        tarvo_test::TempDir home;
        const fs::path folder = home.path() / ".tarvo";
        fs::create_directory(folder);
        ::chmod(folder.c_str(), mode);
        if (accepted) {
            EXPECT_NO_THROW(files::require_private_folder(folder)) << std::oct << mode;
            continue;
        }
        try {
            files::require_private_folder(folder);
            ADD_FAILURE() << "accepted mode " << std::oct << mode;
        } catch (const files::UnsafeFolderError& error) {
            EXPECT_NE(std::string(error.what()).find("can be written by other users"), std::string::npos)
                << error.what();
        }
        ::chmod(folder.c_str(), 0700);
    }
}

}  // namespace
