/*
 * Checks tar_folder by giving its archive to the system tar and asserting on what tar lists and
 * extracts. The helper listed writes the archive into a scratch folder and lists it verbosely with
 * the owner, size and time columns blanked out. It then extracts the archive so file contents can
 * be read back. The test builds a project with a deep path, an executable script, a Dockerfile and
 * a symbolic link. It also passes extra files: one replaces a project file and one adds a new
 * entry.
 */
#include "tarvo_core/utils/build_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_core::utils::build_context::tar_folder;

// What tar itself reads from the archive: "<type><mode> <path>[ -> link]" per entry, then each file's bytes.
std::string listed(const std::string& archive, const fs::path& scratch) {
    files::write_atomically(scratch / "context.tar", archive);
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    // awk clears fields two to five of tar's verbose listing, leaving the mode, the path and any
    // link target, and tr squeezes the blanks left behind. Extraction follows in the same shell
    // and prints nothing itself, so the captured text is the listing alone.
    const std::string command = "tar -tvf '" + (scratch / "context.tar").string() +
                                "' | awk '{ $2=$3=$4=$5=\"\"; print }' | tr -s ' ' && tar -xf '" +
                                (scratch / "context.tar").string() + "' -C '" + out.string() + "'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        // pclose gives the shell's exit status; the captured text is attached so a failing run
        // shows what tar printed.
        EXPECT_EQ(::pclose(pipe), 0) << text;
    }
    return text;
}

TEST(TarFolder, TarReadsFoldersFilesLinksAndLongNamesBack) {
    const tarvo_test::TempDir project;
    const tarvo_test::TempDir scratch;
    // A 120-character folder name makes the entry's path longer than the 100-byte name field of a
    // tar header, so the archive has to carry long names for tar to read them back whole.
    const std::string long_dir(120, 'd');
    fs::create_directories(project.path() / "src" / long_dir);
    std::ofstream(project.path() / "src" / long_dir / "deep.txt") << "deep";
    std::ofstream(project.path() / "run.sh") << "#!/bin/sh\necho hi\n";
    // Mode 0744, which the listing must show as -rwxr--r-- for the executable bit to survive
    // packing.
    fs::permissions(project.path() / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(project.path() / "Dockerfile") << "FROM theirs\n";
    // An absolute link pointing outside the project, used to check that links are packed as links
    // rather than followed.
    fs::create_symlink("/etc/passwd", project.path() / "secret");

    // The override for Dockerfile replaces the project's own copy, while extra.txt has no
    // counterpart and becomes a new entry.
    const std::string archive = tar_folder(project.path(), {{"Dockerfile", "FROM ours\n"}, {"extra.txt", "x"}});
    // Tar archives are made of 512-byte blocks, so any other length means a header, padding or end
    // marker is missing.
    EXPECT_EQ(archive.size() % 512, 0u);
    const std::string list = listed(archive, scratch.path());
    EXPECT_THAT(list, testing::HasSubstr("-rwxr--r-- run.sh\n"));
    EXPECT_THAT(list, testing::HasSubstr("lrwxrwxrwx secret -> /etc/passwd\n"));
    EXPECT_THAT(list, testing::HasSubstr("src/" + long_dir + "/deep.txt\n"));
    const fs::path out = scratch.path() / "out";
    EXPECT_EQ(files::read_file(out / "src" / long_dir / "deep.txt"), "deep");
    EXPECT_EQ(files::read_file(out / "Dockerfile"), "FROM ours\n");  // replaced, not doubled
    EXPECT_EQ(files::read_file(out / "extra.txt"), "x");
    // The link stays a link: the file it points at is not packed.
    EXPECT_TRUE(fs::is_symlink(out / "secret"));
    // The first and last matches being equal means the listing names Dockerfile once, so the
    // override did not add a second entry.
    EXPECT_EQ(list.find("Dockerfile"), list.rfind("Dockerfile"));
}

}  // namespace
