#include "files/lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/files.hpp"
#include "files/private_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_test::names_in;

// Read, change, write back: what every store does to its saved file.
void increment(const fs::path& file) {
    const files::SavedFileLock lock(file);
    const std::string text = fs::exists(file) ? files::read_file(file) : "0";
    files::write_atomically(file, std::to_string(std::stoi(text) + 1));
}

TEST(SavedFileLock, ConcurrentReadModifyWritesLoseNothing) {
    tarvo_test::TempDir home;
    const fs::path file = home.path() / ".tarvo" / "counter.json";
    constexpr int k_writers = 8;
    constexpr int k_rounds = 40;
    std::vector<std::thread> writers;
    for (int w = 0; w < k_writers; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < k_rounds; ++i) increment(file);
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(files::read_file(file), std::to_string(k_writers * k_rounds));
    EXPECT_EQ(names_in(file.parent_path()), (std::vector<std::string>{"counter.json", "counter.json.lock"}));
}

TEST(SavedFileLock, MakesTheFolderPrivateAndRefusesAnOpenOne) {
    tarvo_test::TempDir home;
    const fs::path folder = home.path() / ".tarvo";
    { const files::SavedFileLock lock(folder / "session.json"); }
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(folder.c_str(), 0777);
    EXPECT_THROW(files::SavedFileLock{folder / "session.json"}, files::UnsafeFolderError);
    EXPECT_THROW(files::check_savable(folder / "session.json"), files::UnsafeFolderError);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"session.json.lock"});
}

TEST(SavedFileLock, ASavedFileThatIsNotARegularFileIsAnErrorNotAWait) {
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases{
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& [what, make] : cases) {
        tarvo_test::TempDir home;
        const fs::path file = home.path() / ".tarvo" / "session.json";
        files::make_private_folder(file.parent_path());
        make(file);
        EXPECT_THROW(files::read_file(file), files::NotARegularFile) << what;
        EXPECT_THROW(files::SavedFileLock{file}, files::NotARegularFile) << what;
        EXPECT_THROW(files::check_savable(file), files::NotARegularFile) << what;
    }
}

// A lock file that is not a file is refused in one sentence saying what to
// do, and left as it is: a link is not followed, a folder not replaced.
TEST(SavedFileLock, ALockFileThatIsNotAFileIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& lock, const fs::path& home)> make;
        fs::file_type left;
        const char* words;
    };
    const Case cases[] = {
        {"a link",
         [](const fs::path& lock, const fs::path& home) {
             files::write_atomically(home / "target", "kept");
             fs::create_symlink(home / "target", lock);
         },
         fs::file_type::symlink, "is a symbolic link"},
        {"a link to a folder",
         [](const fs::path& lock, const fs::path& home) {
             fs::create_directory(home / "folder");
             fs::create_directory_symlink(home / "folder", lock);
         },
         fs::file_type::symlink, "is a symbolic link"},
        {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
         fs::file_type::directory, "is a folder"},
    };
    for (const Case& c : cases) {
        tarvo_test::TempDir home;
        const fs::path file = home.path() / ".tarvo" / "session.json";
        const fs::path lock = home.path() / ".tarvo" / "session.json.lock";
        files::make_private_folder(file.parent_path());
        c.make(lock, home.path());
        const std::string refusal = "The lock file " + lock.string() + " " + c.words + "; remove it, then try again.";
        for (const auto& take : std::vector<std::function<void()>>{[&] { const files::SavedFileLock held(file); },
                                                                   [&] { files::check_savable(file); }}) {
            try {
                take();
                ADD_FAILURE() << c.what;
            } catch (const files::LockFileInTheWay& error) {
                EXPECT_EQ(error.what(), refusal) << c.what;
            }
        }
        EXPECT_EQ(fs::symlink_status(lock).type(), c.left) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
}

// A lock file the user may not open, or may not make, is refused in one
// sentence naming it and saying what to do, and left as it is. Taken as
// "nobody": root is refused nothing.
TEST(SavedFileLock, ALockFileTheUserMayNotOpenIsRefusedInOneSentence) {
    struct Case {
        const char* what;
        std::optional<fs::perms> lock;  // the lock file's mode; nothing: there is no lock file
        fs::perms folder;               // its folder's
        const char* words;
    };
    const char* not_opened = " cannot be opened by you (permission denied); remove it, then try again.";
    const Case cases[] = {
        {"a lock file no one may open", fs::perms::none, fs::perms::owner_all, not_opened},
        {"a lock file only read", fs::perms::owner_read, fs::perms::owner_all, not_opened},
        {"no lock file, in a folder that takes no new file", std::nullopt,
         fs::perms::owner_read | fs::perms::owner_exec, nullptr},
    };
    for (const Case& c : cases) {
        tarvo_test::TempDir home;
        const fs::path folder = home.path() / ".tarvo";
        const fs::path file = folder / "session.json";
        const fs::path lock = folder / "session.json.lock";
        files::make_private_folder(folder);
        if (c.lock) {
            files::write_atomically(lock, "");
            fs::permissions(lock, *c.lock, fs::perm_options::replace);
        }
        fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        tarvo_test::give_to_nobody(folder);
        fs::permissions(folder, c.folder, fs::perm_options::replace);
        const std::string refusal =
            c.words != nullptr ? "The lock file " + lock.string() + c.words
                               : "The lock file " + lock.string() + " cannot be made, as you may not write in " +
                                     folder.string() + "; give yourself write access to that folder, then try again.";

        const auto errors = tarvo_test::errors_as_nobody(
            {[&] { const files::SavedFileLock held(file); }, [&] { files::check_savable(file); }});
        EXPECT_EQ(errors, std::vector<std::string>(2, refusal)) << c.what;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(fs::exists(lock), c.lock.has_value()) << c.what;
        if (c.lock) {
            EXPECT_EQ(fs::status(lock).permissions(), *c.lock) << c.what;
        }
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
}

TEST(SavedFileLock, CheckSavableLeavesNothingButTheLock) {
    tarvo_test::TempDir home;
    const fs::path file = home.path() / ".tarvo" / "session.json";
    files::check_savable(file);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"session.json.lock"});
    files::write_atomically(file, "{}");
    files::check_savable(file);
    EXPECT_EQ(files::read_file(file), "{}");
}

}  // namespace
