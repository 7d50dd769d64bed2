#include "files/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_test::names_in;

TEST(WriteAtomically, ReplacesTheFileWholeWithTheGivenMode) {
    tarvo_test::TempDir dir;
    const fs::path target = dir.path() / "deep" / "state.json";
    files::write_atomically(target, "first");
    files::write_atomically(target, "second");
    EXPECT_EQ(files::read_file(target), "second");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomically, AFailureLeavesTheOldFileAndNoLeftovers) {
    tarvo_test::TempDir dir;
    const fs::path target = dir.path() / "state.json";
    files::write_atomically(target, "kept");
    {
        files::PendingFile pending(target, fs::perms::owner_read | fs::perms::owner_write);
        pending.write("half");
        // Dropped without commit(), as when an exception unwinds.
    }
    EXPECT_EQ(files::read_file(target), "kept");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomically, TheModeIsExactWhateverTheUmaskAndAFolderInTheWayIsAnError) {
    tarvo_test::TempDir dir;
    const mode_t saved = ::umask(077);
    files::write_atomically(
        dir.path() / "shared.md", "x",
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(stat((dir.path() / "shared.md").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    fs::create_directory(dir.path() / "taken");
    EXPECT_THROW(files::write_atomically(dir.path() / "taken", "x"), fs::filesystem_error);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"shared.md", "taken"}));
}

TEST(PendingFile, CommitNewTakesOnlyAFreeName) {
    tarvo_test::TempDir dir;
    files::write_atomically(dir.path() / "report.md", "earlier run");
    {
        files::PendingFile pending(dir.path() / "report.md", fs::perms::owner_read | fs::perms::owner_write);
        pending.write("this run");
        EXPECT_FALSE(pending.commit_new(dir.path() / "report.md"));
        EXPECT_TRUE(pending.commit_new(dir.path() / "report-2.md"));
    }
    EXPECT_EQ(files::read_file(dir.path() / "report.md"), "earlier run");
    EXPECT_EQ(files::read_file(dir.path() / "report-2.md"), "this run");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report-2.md", "report.md"}));
}

TEST(ReadFile, MissingFileOrFolderThrows) {
    tarvo_test::TempDir dir;
    EXPECT_THROW(files::read_file(dir.path() / "absent"), fs::filesystem_error);
    EXPECT_THROW(files::read_file(dir.path()), fs::filesystem_error);
}

TEST(ExpandUser, OnlyALeadingTildeMeansHome) {
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(files::expand_user("~"), fs::path("/home/someone"));
    EXPECT_EQ(files::expand_user("~/logs/x.md"), fs::path("/home/someone/logs/x.md"));
    EXPECT_EQ(files::expand_user("/tmp/~/x"), fs::path("/tmp/~/x"));
    EXPECT_EQ(files::expand_user("~other/x"), fs::path("~other/x"));
}

}  // namespace
