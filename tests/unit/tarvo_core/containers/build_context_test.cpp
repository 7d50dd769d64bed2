/*
 * Checks that tar_folder packs a project folder into a tar archive inside a temporary folder of
 * its own, and that the returned Archive removes that folder when it is destroyed, whether packing
 * ends normally, is stopped or fails. The first test reads the archive back with the system tar
 * command. The others use the BuildContext fixture, which points TMPDIR at a test folder so any
 * leftover can be seen. Extra entries passed to tar_folder take the place of project files with
 * the same name rather than adding a second copy.
 */
#include "tarvo_core/containers/build_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "exits/exits.hpp"
#include "files/files.hpp"
#include "support/deep_tree.hpp"
#include "support/huge_file.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_listing.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_core::containers::build_context::Archive;
using tarvo_core::containers::build_context::tar_folder;

// What tar itself reads from the archive: "<type><mode> <path>[ -> link]" per entry, then each file's bytes.
std::string listed(const fs::path& archive, const fs::path& scratch) {
    // Extraction goes under scratch, so everything tar writes stays inside a folder the test owns.
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    // awk blanks the owner, size, date and time columns of the verbose listing and tr squeezes the
    // blanks, leaving lines such as "-rwxr--r-- run.sh". The && starts the extraction only after
    // the listing succeeds, so pclose reports on both.
    const std::string command = "tar -tvf '" + archive.string() +
                                "' | awk '{ $2=$3=$4=$5=\"\"; print }' | tr -s ' ' && tar -xf '" + archive.string() +
                                "' -C '" + out.string() + "'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Appends each chunk until fread returns 0, at the end of the pipe's output.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        // On a nonzero status, whatever the commands printed is shown to explain the failure.
        EXPECT_EQ(::pclose(pipe), 0) << text;
    }
    return text;
}

TEST(TarFolder, TarReadsFoldersFilesLinksAndLongNamesBack) {
    const tarvo_test::TempDir project;
    const tarvo_test::TempDir scratch;
    // 120 characters push "src/<long_dir>/deep.txt" past the 100-byte name field of a classic tar
    // header, so reading it back checks that long names survive.
    const std::string long_dir(120, 'd');
    fs::create_directories(project.path() / "src" / long_dir);
    std::ofstream(project.path() / "src" / long_dir / "deep.txt") << "deep";
    std::ofstream(project.path() / "run.sh") << "#!/bin/sh\necho hi\n";
    // Mode 744, which the listing below must show as -rwxr--r--.
    fs::permissions(project.path() / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(project.path() / "Dockerfile") << "FROM theirs\n";
    // A link whose target lies outside the project.
    fs::create_symlink("/etc/passwd", project.path() / "secret");

    const auto archive = tar_folder(project.path(), {{"Dockerfile", "FROM ours\n"}, {"extra.txt", "x"}});
    // Tar archives are written in 512-byte blocks, so the size must be a whole number of blocks.
    EXPECT_EQ(fs::file_size(archive.path()) % 512, 0u);
    const std::string list = listed(archive.path(), scratch.path());
    EXPECT_THAT(list, testing::HasSubstr("-rwxr--r-- run.sh\n"));
    EXPECT_THAT(list, testing::HasSubstr("lrwxrwxrwx secret -> /etc/passwd\n"));
    EXPECT_THAT(list, testing::HasSubstr("src/" + long_dir + "/deep.txt\n"));
    const fs::path out = scratch.path() / "out";
    EXPECT_EQ(files::read_file(out / "src" / long_dir / "deep.txt"), "deep");
    EXPECT_EQ(files::read_file(out / "Dockerfile"), "FROM ours\n");  // replaced, not doubled
    EXPECT_EQ(files::read_file(out / "extra.txt"), "x");
    // The link stays a link: the file it points at is not packed.
    EXPECT_TRUE(fs::is_symlink(out / "secret"));
    // find and rfind agree only when "Dockerfile" appears once in the listing, so the replacement
    // was not added beside the project's own file.
    EXPECT_EQ(list.find("Dockerfile"), list.rfind("Dockerfile"));
}

// The system's temporary folder pointed at one of the test's own, so what
// the archive leaves behind can be seen.
struct BuildContext : ::testing::Test {
    tarvo_test::TempDir project;
    tarvo_test::TempDir tmp;
    // Declared after tmp, so TMPDIR is set only once tmp exists and is restored before tmp is
    // removed, because members are destroyed in reverse order.
    tarvo_test::ScopedEnv env{{"TMPDIR", tmp.path().string()}};
};

TEST_F(BuildContext, TheArchiveLiesInATemporaryFolderThatGoesWithIt) {
    std::ofstream(project.path() / "sim.py") << "print('sim')\n";
    fs::path folder;
    {
        const auto archive = tar_folder(project.path());
        // Kept outside the block so its removal can be checked after the Archive is gone.
        folder = archive.path().parent_path();
        EXPECT_EQ(folder.parent_path(), tmp.path());
        // context.tar is the only name in the folder, so nothing else is staged beside the
        // archive.
        EXPECT_EQ(tarvo_test::names_in(folder), std::vector<std::string>{"context.tar"});
        EXPECT_EQ(tarvo_test::read_tar_gz(archive.path()).at("sim.py").content, "print('sim')\n");
    }
    // Leaving the block destroyed the Archive, and its whole folder went with it.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// On a few descriptors and a small stack, as the walk (see its test).
TEST_F(BuildContext, AProjectDeeperThanAnyPathIsArchivedWhole) {
    const tarvo_test::DeepTree tree(project.path(), tarvo_test::k_past_any_path_depth, "at the bottom",
                                    tarvo_test::k_past_any_path_name);
    {
        // With 64 descriptors and a small stack at this depth, a walk that held an open folder or
        // a deep frame for each level would fail here.
        const tarvo_test::FdLimit few(64);
        // An optional because the Archive is built inside the lambda but read after it returns.
        std::optional<Archive> archive;
        tarvo_test::on_small_stack(tarvo_test::k_small_stack, [&] {
            archive.emplace(tar_folder(project.path(), {{"Dockerfile", "FROM ours\n"}}));
        });
        const auto entries = tarvo_test::read_tar_gz(archive->path());
        // The count covers the folder entries as well as the leaf file and the added Dockerfile.
        EXPECT_EQ(entries.size(), tarvo_test::k_past_any_path_depth + 2);
        ASSERT_TRUE(entries.contains(tree.leaf_path()));
        EXPECT_EQ(entries.at(tree.leaf_path()).content, "at the bottom");
        // Folder entries are listed with a trailing slash and kind 'd'.
        EXPECT_EQ(entries.at(tree.bottom() + "/").kind, 'd');
    }
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

TEST_F(BuildContext, AStopWhileArchivingEndsItAndLeavesNothingBehind) {
    {
        const tarvo_test::StopWhileReading stop(project.path() / "data.bin", tmp.path());
        EXPECT_THROW((void)tar_folder(project.path(), {{"Dockerfile", "FROM ours\n"}}), exits::Interrupted);
    }
    // After the stop, TMPDIR holds neither the archive nor its folder.
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// A file that cannot be read fails the archive, which goes with its folder.
// As an unprivileged user, since root reads any file.
TEST_F(BuildContext, AFailureWhileArchivingLeavesNothingBehind) {
    std::ofstream(project.path() / "open.txt") << "open";
    std::ofstream(project.path() / "secret.txt") << "no access";
    // With no permission bits at all, the file is unreadable to anyone but a privileged user.
    fs::permissions(project.path() / "secret.txt", fs::perms::none, fs::perm_options::replace);
    // The project and tmp are fully opened, so the unprivileged user can walk the project and
    // create the archive folder; only secret.txt stays closed.
    for (const fs::path& open : {project.path(), tmp.path()})
        fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    const int status = tarvo_test::as_nobody([&] {
        try {
            (void)tar_folder(project.path());
        } catch (const fs::filesystem_error& error) {
            // Returns 0 only when the filesystem error names the unreadable file.
            return std::string(error.what()).find("secret.txt") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "0: refused, 1: archived, 2: another error, 125: could not drop privileges";
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

}  // namespace
