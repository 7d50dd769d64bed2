#include "files/follow_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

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
    fs::create_directories(root / "models");
    fs::create_directories(base / "home");
    std::ofstream(root / "sim.py") << "print()\n";
    std::ofstream(root / "data" / "levels.csv") << "t\n";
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
    };
    const Case cases[] = {
        {"models", "../data", Where::inside, "../data"},
        {"", (root / "sim.py").string(), Where::inside, "sim.py"},
        {"models", (root / "data" / "levels.csv").string(), Where::inside, "../data/levels.csv"},
        {"", "../project/sim.py", Where::inside, "sim.py"},  // out of the root and straight back in
        {"models", "../models/../data/levels.csv", Where::inside, "../data/levels.csv"},
        {"models", "../alias/levels.csv", Where::inside, "../data/levels.csv"},  // through a link
        {"", "absolute-alias/levels.csv", Where::inside, "data/levels.csv"},
        {"", ".", Where::inside, "."},
        {"data", "..", Where::inside, ".."},
        {"data", "../../home/secret", Where::outside, ""},
        {"", "home-link/secret", Where::outside, ""},
        {"", (base / "home").string(), Where::outside, ""},
        {"data", "/", Where::outside, ""},
        {"", "missing", Where::nowhere, ""},
        {"", "sim.py/", Where::nowhere, ""},  // a file taken for a folder
        {"", "sim.py/..", Where::nowhere, ""},
        {"", "loop", Where::nowhere, ""},
    };
    for (const Case& c : cases) {
        const files::UniqueFd folder(::open((root / c.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder) << c.folder;
        const files::LinkEnd end = files::follow_link(folder.get(), c.folder, root, c.target);
        EXPECT_EQ(end.where, c.where) << c.folder << " -> " << c.target;
        EXPECT_EQ(end.way, c.way) << c.folder << " -> " << c.target;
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
