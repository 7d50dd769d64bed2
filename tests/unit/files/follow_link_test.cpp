#include "files/follow_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Where = files::LinkEnd::Where;

TEST(FollowLink, TellsWhereALinkEndsAndTheShortestWayThere) {
    const tarvo_test::TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path root = base / "project";
    fs::create_directories(root / "data");
    fs::create_directories(root / "models" / "v1");
    fs::create_directories(base / "home");
    std::ofstream(root / "sim.py") << "print()\n";
    std::ofstream(root / "data" / "levels.csv") << "t\n";
    std::ofstream(root / "models" / "weights.bin") << "w";
    std::ofstream(base / "home" / "secret") << "key";
    fs::create_directory_symlink("data", root / "alias");
    fs::create_directory_symlink(root / "data", root / "absolute-alias");
    fs::create_directory_symlink("../home", root / "home-link");
    fs::create_symlink("loop", root / "loop");

    struct Case {
        const char* folder;  // the link's folder, from the root
        std::string target;
        Where where;
        const char* way;
        const char* from_root;
    };
    const Case cases[] = {
        {"models", "../data", Where::inside, "../data", "data"},
        {"", (root / "sim.py").string(), Where::inside, "sim.py", "sim.py"},
        {"models", (root / "data" / "levels.csv").string(), Where::inside, "../data/levels.csv", "data/levels.csv"},
        {"", "../project/sim.py", Where::inside, "sim.py", "sim.py"},  // out of the root and straight back in
        {"models", "../models/../data/levels.csv", Where::inside, "../data/levels.csv", "data/levels.csv"},
        {"models", "../alias/levels.csv", Where::inside, "../data/levels.csv", "data/levels.csv"},  // through a link
        {"", "absolute-alias/levels.csv", Where::inside, "data/levels.csv", "data/levels.csv"},
        {"models/v1", "../weights.bin", Where::inside, "../weights.bin", "models/weights.bin"},
        {"models/v1", "../../sim.py", Where::inside, "../../sim.py", "sim.py"},
        {"models/v1", "../../models/v1/.", Where::inside, ".", "models/v1"},
        {"", ".", Where::inside, ".", ""},
        {"data", "..", Where::inside, "..", ""},
        {"data", "../../home/secret", Where::outside, "", ""},
        {"", "home-link/secret", Where::outside, "", ""},
        {"", (base / "home").string(), Where::outside, "", ""},
        {"data", "/", Where::outside, "", ""},
        {"", "missing", Where::nowhere, "", ""},
        {"", "sim.py/", Where::nowhere, "", ""},  // a file taken for a folder
        {"", "sim.py/..", Where::nowhere, "", ""},
        {"", "loop", Where::nowhere, "", ""},
    };
    for (const Case& c : cases) {
        const files::UniqueFd folder(::open((root / c.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder) << c.folder;
        const files::LinkEnd end = files::follow_link(folder.get(), c.folder, root, c.target);
        EXPECT_EQ(end.where, c.where) << c.folder << " -> " << c.target;
        EXPECT_EQ(end.way, c.way) << c.folder << " -> " << c.target;
        EXPECT_EQ(end.from_root, c.from_root) << c.folder << " -> " << c.target;
        // A file's end says which file it is; anything else's, none.
        struct stat info {};
        const bool file =
            c.where == Where::inside && ::lstat((root / c.from_root).c_str(), &info) == 0 && S_ISREG(info.st_mode);
        EXPECT_EQ(end.file, file) << c.folder << " -> " << c.target;
        if (file) {
            EXPECT_EQ(end.device, info.st_dev) << c.folder << " -> " << c.target;
            EXPECT_EQ(end.inode, info.st_ino) << c.folder << " -> " << c.target;
        }
    }
}

// What a link was found to lead to is opened down from the root, name by
// name: nothing on the way is followed through a link, and nothing names a
// way up or none.
TEST(OpenDown, OpensOnlyWhatLiesBelowWithoutFollowingLinks) {
    const tarvo_test::TempDir dir;
    const fs::path root = dir.path() / "project";
    fs::create_directories(root / "data");
    std::ofstream(dir.path() / "secret") << "key";
    std::ofstream(root / "sim.py") << "print()\n";
    std::ofstream(root / "data" / "levels.csv") << "t\n";
    fs::create_directory_symlink("data", root / "alias");
    fs::create_symlink("sim.py", root / "sim-link");
    struct Case {
        const char* names;
        int error;  // 0: opened
        const char* content;
    };
    const Case cases[] = {
        {"sim.py", 0, "print()\n"},
        {"data/levels.csv", 0, "t\n"},
        {"alias/levels.csv", ENOTDIR, ""},  // a link where a folder is expected
        {"sim-link", ELOOP, ""},
        {"missing", ENOENT, ""},
        {"sim.py/levels.csv", ENOTDIR, ""},
        {"../secret", EINVAL, ""},
        {"data/../../secret", EINVAL, ""},
        {"./sim.py", EINVAL, ""},
        {"data//levels.csv", EINVAL, ""},
        {"", EINVAL, ""},
    };
    const files::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd);
    for (const Case& c : cases) {
        errno = 0;
        const files::UniqueFd opened = files::open_down(root_fd.get(), c.names);
        EXPECT_EQ(opened ? 0 : errno, c.error) << c.names;
        if (!opened) continue;
        std::string content(64, '\0');
        const ssize_t size = ::read(opened.get(), content.data(), content.size());
        ASSERT_GE(size, 0) << c.names;
        content.resize(static_cast<std::size_t>(size));
        EXPECT_EQ(content, c.content) << c.names;
    }
}

// The system follows at most 40 links on one path, the link it starts from
// included: a chain one longer leads nowhere, as a loop does.
TEST(FollowLink, CountsTheLinkItStartsFromAsTheSystemDoes) {
    const tarvo_test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    std::ofstream(root / "sim.py") << "print()\n";
    struct Case {
        int links;  // in the chain, the first included
        Where where;
        const char* way;
    };
    for (const Case& c : {Case{39, Where::inside, "../sim.py"}, Case{40, Where::inside, "../sim.py"},
                          Case{41, Where::nowhere, ""}, Case{42, Where::nowhere, ""}}) {
        const fs::path folder = root / ("chain-" + std::to_string(c.links));
        fs::create_directory(folder);
        // "l0" -> "l1" -> ... -> "l<links - 1>" -> "../sim.py"
        for (int i = 0; i < c.links; ++i) {
            const std::string next = i + 1 < c.links ? "l" + std::to_string(i + 1) : "../sim.py";
            fs::create_symlink(next, folder / ("l" + std::to_string(i)));
        }
        // What the system makes of the same chain.
        const files::UniqueFd opened(::open((folder / "l0").c_str(), O_RDONLY | O_CLOEXEC));
        const int error = opened ? 0 : errno;
        EXPECT_EQ(error, c.where == Where::inside ? 0 : ELOOP) << c.links << " links";

        const files::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder_fd);
        const std::string first = fs::read_symlink(folder / "l0").string();
        const std::string name = folder.filename().string();
        const files::LinkEnd end = files::follow_link(folder_fd.get(), name, root, first);
        EXPECT_EQ(end.where, c.where) << c.links << " links";
        EXPECT_EQ(end.way, c.way) << c.links << " links";
    }
}

}  // namespace
