#include "files/walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "support/deep_tree.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

char kind_of(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return 'd';
    if (S_ISLNK(info.st_mode)) return 'l';
    if (S_ISREG(info.st_mode)) return 'f';
    return '?';
}

// "<kind> <relative path>" for each thing met; folders named "skipped" are not entered.
std::vector<std::string> walked(const fs::path& root) {
    std::vector<std::string> met;
    const files::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    files::walk(fd.get(), root, [&](const files::WalkEntry& entry) {
        met.push_back(std::string(1, kind_of(entry.info)) + " " + entry.relative);
        EXPECT_EQ(entry.fd >= 0, S_ISDIR(entry.info.st_mode)) << entry.relative;
        return entry.name != "skipped";
    });
    return met;
}

TEST(Walk, FoldersBeforeTheirContentsInByteOrderWithoutFollowingLinks) {
    const tarvo_test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "b" / "inner");
    fs::create_directories(root / "skipped" / "hidden");
    fs::create_directories(root / "a-c");
    std::ofstream(root / "a") << "x";
    std::ofstream(root / "b" / "inner" / "z.txt") << "z";
    std::ofstream(root / "B.txt") << "B";
    fs::create_symlink(root / "b", root / "c-link");

    EXPECT_EQ(walked(root), (std::vector<std::string>{"f B.txt", "f a", "d a-c", "d b", "d b/inner", "f b/inner/z.txt",
                                                      "l c-link", "d skipped"}));
}

// On a few descriptors and a small stack: a walk that held a descriptor, or
// recursed, once per level fails or crashes.
TEST(Walk, AChainDeeperThanAnyPathWalksOnAFewDescriptors) {
    const tarvo_test::TempDir dir;
    const tarvo_test::DeepTree tree(dir.path(), tarvo_test::k_past_any_path_depth, "at the bottom",
                                    tarvo_test::k_past_any_path_name);
    ASSERT_GT(tree.bottom().size(), std::size_t{PATH_MAX});
    const tarvo_test::FdLimit few(32);
    std::size_t folders = 0;
    std::vector<std::string> others;
    std::string leaf;
    const files::UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    tarvo_test::on_small_stack(tarvo_test::k_small_stack, [&] {
        files::walk(fd.get(), dir.path(), [&](const files::WalkEntry& entry) {
            if (S_ISDIR(entry.info.st_mode)) {
                ++folders;
                return true;
            }
            others.push_back(entry.relative);
            // The folder it lies in is open: the file is reached where no path reaches.
            const files::UniqueFd file(
                ::openat(entry.folder_fd, std::string(entry.name).c_str(), O_RDONLY | O_CLOEXEC));
            leaf.resize(64);
            leaf.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(file.get(), leaf.data(), leaf.size()))));
            return false;
        });
    });
    EXPECT_EQ(folders, tarvo_test::k_past_any_path_depth);
    EXPECT_EQ(others, std::vector<std::string>{tree.leaf_path()});
    EXPECT_EQ(leaf, "at the bottom");
}

TEST(Walk, ARootThatIsNoFolderIsAFileSystemError) {
    const tarvo_test::TempDir dir;
    const files::UniqueFd none;
    EXPECT_THROW(files::walk(none.get(), dir.path() / "missing", [](const files::WalkEntry&) { return true; }),
                 fs::filesystem_error);
}

}  // namespace
