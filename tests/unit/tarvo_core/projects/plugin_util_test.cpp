/*
 * Tests plugin_util: get_type reads the type from a pyproject's tool table, and package builds a
 * .tar.gz of a project folder inside a fresh private folder under TMPDIR, returned as a Package
 * whose destruction removes that folder. The Packaging fixture gives each test a project and a
 * TMPDIR of its own, so that any leftover shows as names in it. The tests cover naming, contents
 * and modes, what is left out, how links are kept, copied or dropped, moves of a Package, and
 * cleanup after refusals, interrupts and read failures, on trees deeper than any path.
 */
#include "tarvo_core/projects/plugin_util.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "exits/exits.hpp"
#include "files/files.hpp"
#include "process/process.hpp"
#include "support/deep_tree.hpp"
#include "support/huge_file.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_listing.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"

namespace {

using tarvo_core::projects::plugin_util::get_type;

TEST(PluginType, ReadFromToolTable) {
    tarvo_test::TempDir dir;
    const auto file = (dir.path() / "pyproject.toml").string();
    std::ofstream(file) << "[project]\nname = \"pilot\"\n[tool.tarvo]\ntype = \"agent-teacher\"\n";
    // The type comes from the [tool.tarvo] table.
    EXPECT_EQ(get_type(file), "agent-teacher");
    // Each ofstream truncates, so every write replaces the file.
    std::ofstream(file) << "[project]\nname = \"pilot\"\n";
    // Without the table there is no type, and no error.
    EXPECT_EQ(get_type(file), std::nullopt);
    std::ofstream(file) << "[tool.tarvo\n";
    // Malformed TOML and a missing file both throw runtime_error.
    EXPECT_THROW(get_type(file), std::runtime_error);
    EXPECT_THROW(get_type((dir.path() / "missing.toml").string()), std::runtime_error);
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using tarvo_core::projects::plugin_util::Package;
using tarvo_core::projects::plugin_util::package;
using tarvo_core::projects::plugin_util::PackageError;

void write(const fs::path& path, const std::string& content) {
    // Parent folders are created first, as ofstream creates none.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The permission bits with setuid, setgid and sticky, without the file type; a failed stat is
    // flagged at the caller's line.
    return info.st_mode & 07777;
}

// A project folder, and TMPDIR pointed at a folder of the test's own so that
// what the packager leaves behind can be seen.
struct Packaging : ::testing::Test {
    // root holds the project; tmp becomes TMPDIR.
    tarvo_test::TempDir root;
    tarvo_test::TempDir tmp;
    // Declared after tmp, so tmp's path exists when TMPDIR is set; project likewise follows root.
    tarvo_test::ScopedEnv env{{"TMPDIR", tmp.path().string()}};
    fs::path project = root.path() / "project";

    Packaging() {
        // The default project: a name, version, description and a serve command, but no type.
        write(project / "pyproject.toml",
              "[project]\nname = \"tank-sim\"\nversion = \"0.3.1\"\ndescription = \"A water tank\"\n"
              "[tool.tarvo]\nserve = [\"python3\", \"serve.py\"]\n");
        write(project / "sim.py", "print('tank')\n");
    }
};

TEST_F(Packaging, DescribesTheProjectFromItsPyproject) {
    struct Case {
        const char* pyproject;
        std::vector<std::string> fields;  // name, description, type, version, file name
    };
    const Case cases[] = {
        {"[project]\nname = \"tank-sim\"\nversion = \"0.3.1\"\ndescription = \"A water tank\"\n",
         {"tank-sim", "A water tank", "sim", "0.3.1", "tank-sim.tar.gz"}},
        // A name is no path: the archive's file name stays one segment in the package's folder.
        {"[project]\nname = \"../my sim/é\"\n[tool.tarvo]\ntype = \"sim-docker\"\n",
         {"../my sim/é", "", "sim-docker", "", "plugin.._my_sim___.tar.gz"}},
    };
    for (const Case& c : cases) {
        write(project / "pyproject.toml", c.pyproject);
        const Package packaged = package(project);
        EXPECT_EQ((std::vector<std::string>{packaged.plugin_name, packaged.plugin_description, packaged.plugin_type,
                                            packaged.plugin_version, packaged.file_name}),
                  c.fields);
        // The archive lies inside the package's folder.
        EXPECT_EQ(packaged.tar_gz, packaged.folder() / packaged.file_name);
        // A fresh private folder under TMPDIR that holds the archive alone.
        EXPECT_EQ(packaged.folder().parent_path(), tmp.path());
        // Only the owner may enter the folder.
        EXPECT_EQ(mode_of(packaged.folder()), 0700u);
        EXPECT_EQ(tarvo_test::names_in(packaged.folder()), std::vector<std::string>{packaged.file_name});
    }
}

TEST_F(Packaging, HoldsTheProjectsFilesAndFolders) {
    write(project / "src" / "model" / "tank.py", "LEVEL = 3\n");
    write(project / "run.sh", "#!/bin/sh\n");
    // Mode 0740, which the archive entry must keep.
    fs::permissions(project / "run.sh", fs::perms::owner_all | fs::perms::group_read, fs::perm_options::replace);

    const Package packaged = package(project);
    const auto entries = tarvo_test::read_tar_gz(packaged.tar_gz);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) names.push_back(name + " " + entry.kind);
    // Regular files are marked f and folders d, the folders with a trailing '/'.
    EXPECT_EQ(names, (std::vector<std::string>{"pyproject.toml f", "run.sh f", "sim.py f", "src/ d", "src/model/ d",
                                               "src/model/tank.py f"}));
    EXPECT_EQ(entries.at("src/model/tank.py").content, "LEVEL = 3\n");
    EXPECT_EQ(entries.at("run.sh").mode, 0740u);
}

TEST_F(Packaging, LeavesOutRepositoriesEnvironmentsCachesAndSpecialFiles) {
    write(project / ".git" / "config", "[core]\n");
    write(project / "vendor" / ".git", "gitdir: /elsewhere\n");  // a worktree's or submodule's .git is a file
    write(project / ".venv" / "pyvenv.cfg", "home = /usr/bin\n");
    // A folder is taken for an environment by its pyvenv.cfg, whatever its name.
    write(project / "env3" / "pyvenv.cfg", "home = /usr/bin\n");
    write(project / "env3" / "lib" / "site.py", "\n");
    // __pycache__ folders and loose .pyc files are left out.
    write(project / "__pycache__" / "sim.cpython-311.pyc", "\x01");
    write(project / "old.pyc", "\x01");
    write(project / ".pytest_cache" / "v" / "cache", "{}");
    // A folder holding a cache directory tag is left out.
    write(project / "build" / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    write(project / "data" / "levels.csv", "t,level\n");
    // A pipe is neither file, folder nor link, so it is reported on stderr and left out.
    ASSERT_EQ(::mkfifo((project / "pipe").c_str(), 0600), 0);

    const tarvo_test::CapturedStandardStreams streams;
    const Package packaged = package(project);
    std::vector<std::string> names;
    for (const auto& [name, entry] : tarvo_test::read_tar_gz(packaged.tar_gz)) names.push_back(name);
    // vendor/ stays, though the .git file inside it does not; data/ is kept with its file.
    EXPECT_EQ(names, (std::vector<std::string>{"data/", "data/levels.csv", "pyproject.toml", "sim.py", "vendor/"}));
    EXPECT_NE(streams.err().find("Left out of the archive: 'pipe' is not a regular file, a folder or a link"),
              std::string::npos)
        << streams.err();
}

TEST_F(Packaging, KeepsLinksWithinTheProjectAndNeverFollowsOneOut) {
    // Stands for ~/.ssh: nothing of it may reach the archive.
    const fs::path secrets = root.path() / "home" / ".ssh";
    write(secrets / "id_ed25519", "PRIVATE KEY");
    write(project / "data" / "levels.csv", "t,level\n");
    fs::create_directories(project / "models");
    // A relative link inside the project is kept as written.
    fs::create_directory_symlink("../data", project / "models" / "data");
    // An absolute link to a file inside is stored by its relative way, "sim.py".
    fs::create_symlink(project / "sim.py", project / "main.py");  // absolute, yet inside
    // A folder link out, an absolute file link out, a relative link that climbs out, a dangling
    // link and a link to itself.
    fs::create_directory_symlink(secrets, project / "keys");
    fs::create_symlink(secrets / "id_ed25519", project / "id");
    fs::create_symlink("../../home/.ssh/id_ed25519", project / "data" / "relative-id");
    fs::create_symlink("missing.py", project / "dangling");
    fs::create_symlink("loop", project / "loop");

    const tarvo_test::CapturedStandardStreams streams;
    const Package packaged = package(project);
    const auto entries = tarvo_test::read_tar_gz(packaged.tar_gz);

    struct Case {
        const char* name;
        const char* target;  // nullptr: left out
    };
    for (const Case& c :
         {Case{"models/data", "../data"}, Case{"main.py", "sim.py"}, Case{"keys", nullptr}, Case{"id", nullptr},
          Case{"data/relative-id", nullptr}, Case{"dangling", nullptr}, Case{"loop", nullptr}}) {
        const auto it = entries.find(c.name);
        if (c.target == nullptr) {
            // A left-out link must have no entry at all.
            EXPECT_EQ(it, entries.end()) << c.name;
        } else if (it == entries.end()) {
            ADD_FAILURE() << c.name << " is missing";
        } else {
            EXPECT_EQ(it->second.kind, 'l') << c.name;
            EXPECT_EQ(it->second.target, c.target) << c.name;
        }
    }
    // No entry carries the secret's bytes, whether as a file or a copy.
    for (const auto& [name, entry] : entries) EXPECT_EQ(entry.content.find("PRIVATE KEY"), std::string::npos) << name;
    // Each left-out link is reported with its reason.
    for (const char* line : {"'keys' is a link to outside the project", "'id' is a link to outside the project",
                             "'data/relative-id' is a link to outside the project",
                             "'dangling' is a link that leads nowhere", "'loop' is a link that leads nowhere"}) {
        EXPECT_NE(streams.err().find(line), std::string::npos) << line << "\n" << streams.err();
    }
}

TEST_F(Packaging, TheFolderGoesWithThePackageOnly) {
    fs::path folder;
    {
        Package first = package(project);
        folder = first.folder();
        // Moving hands the folder over: the source's folder becomes empty.
        Package second = std::move(first);
        EXPECT_TRUE(first.folder().empty());
        EXPECT_EQ(second.folder(), folder);
        { const Package moved_from = std::move(first); }
        EXPECT_TRUE(fs::exists(second.tar_gz));  // a moved-from package removes nothing
    }
    // The last owner's destruction removes the folder and only it: the project stays and TMPDIR is
    // empty.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(project / "sim.py"));
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

TEST_F(Packaging, AProjectThatCannotBePackagedLeavesNothingBehind) {
    struct Case {
        const char* pyproject;  // nullptr: none
        const char* error;
    };
    for (const Case& c :
         {Case{nullptr, "a plug-in project describes itself there"}, Case{"[project\n", "is not valid TOML"},
          Case{"[project]\nversion = \"1\"\n", "names no project: [project] name is missing"}}) {
        // Removing a file that is absent returns false rather than throwing, so the first case
        // needs no check.
        fs::remove(project / "pyproject.toml");
        if (c.pyproject != nullptr) write(project / "pyproject.toml", c.pyproject);
        try {
            (void)package(project);
            ADD_FAILURE() << "packaged with " << (c.pyproject ? c.pyproject : "no pyproject.toml");
        } catch (const PackageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
        // Each refusal leaves no folder in TMPDIR.
        EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
    }
}

// On a few descriptors and a small stack, as the walk (see its test).
TEST_F(Packaging, AProjectDeeperThanAnyPathIsPackagedWhole) {
    const std::string& name = tarvo_test::k_past_any_path_name;
    // A chain of folders all named name, deeper than any path can reach.
    tarvo_test::DeepTree tree(project, tarvo_test::k_past_any_path_depth, "at the bottom", name);
    // Links that stay inside are followed where no path reaches, and kept by their shortest way.
    tree.add_link("sibling", "../" + name + "/leaf.txt");
    // "up" climbs three levels and enters a folder named name, two levels above the bottom, so its
    // shortest way is "../.."; "sibling" climbs one and enters the bottom itself, so it shrinks to
    // "leaf.txt".
    tree.add_link("up", "../../../" + name);
    {
        // With 64 descriptors the walk cannot hold one open per level.
        const tarvo_test::FdLimit few(64);
        std::optional<Package> packed;
        // A small stack, so a walk that recursed once per level would overflow.
        tarvo_test::on_small_stack(tarvo_test::k_small_stack, [&] { packed.emplace(package(project)); });
        const auto entries = tarvo_test::read_tar_gz(packed->tar_gz);
        ASSERT_TRUE(entries.contains(tree.leaf_path()));
        EXPECT_EQ(entries.at(tree.leaf_path()).content, "at the bottom");
        EXPECT_EQ(entries.at(tree.bottom() + "/").kind, 'd');
        EXPECT_EQ(entries.at("sim.py").content, "print('tank')\n");
        const std::string bottom = tree.bottom() + "/";
        for (const auto& [link, way] : {std::pair{"sibling", "leaf.txt"}, std::pair{"up", "../.."}}) {
            const auto it = entries.find(bottom + link);
            if (it == entries.end()) {
                ADD_FAILURE() << link << " is missing";
            } else {
                EXPECT_EQ(it->second.target, way) << link;
            }
        }
    }
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// A link is stored as its shortest way from its folder; one longer than a
// link may hold (4,095 bytes) would not unpack, so the file it leads to is
// stored in its place and the packaging says so. The archive unpacks. The
// ways climb out of the links' folder and go down a branch of long names,
// so that a few folders make them that long.
TEST_F(Packaging, ALinkTooLongToUnpackIsStoredAsACopyOfTheFileItLeadsTo) {
    constexpr std::size_t k_depth = 100;  // "../" that many times: 300 bytes, room in the links for the project's path
    fs::path branch;                      // 15 names of 250 bytes: 3,764 bytes
    for (int level = 0; level < 15; ++level) branch /= std::string(250, 'b');
    std::string up_and_down;
    for (std::size_t level = 0; level < k_depth; ++level) up_and_down += "../";
    // up_and_down takes 300 + 3,764 + 1 = 4,065 bytes.
    up_and_down += branch.string() + "/";
    // Named so that the ways to them take 4,095, 4,096 and 4,100 bytes.
    const std::string kept(4095 - up_and_down.size(), 'k');
    const std::string copied(4096 - up_and_down.size(), 'c');
    const std::string folder(4100 - up_and_down.size(), 'f');
    write(project / branch / kept, "kept as a link");
    write(project / branch / copied, "copied");
    fs::create_directories(project / branch / folder);
    // A chain of 100 folders, so the way from its bottom back up is 100 "../".
    tarvo_test::DeepTree tree(project, k_depth, "at the bottom");
    // Absolute, since their shortest ways are too long to make them with.
    tree.add_link("exactly-4095", (project / branch / kept).string());
    tree.add_link("exactly-4096", (project / branch / copied).string());
    tree.add_link("to-a-folder", (project / branch / folder).string());
    const std::string bottom = tree.bottom() + "/";

    const tarvo_test::CapturedStandardStreams streams;
    const Package packed = package(project);
    const auto entries = tarvo_test::read_tar_gz(packed.tar_gz);
    struct Case {
        const char* link;
        char kind;            // as it is stored; '-': left out
        std::string content;  // a link's target, a copy's bytes
        const char* said;
    };
    const Case cases[] = {
        {"exactly-4095", 'l', up_and_down + kept, nullptr},
        {"exactly-4096", 'f', "copied", "' is a link too long to keep, so the file it leads to is stored in its place"},
        {"to-a-folder", '-', "", "' is a link too long to keep, to something that is not a file"},
    };
    for (const Case& c : cases) {
        const std::string name = bottom + c.link;
        const auto it = entries.find(name);
        if (c.kind == '-') {
            EXPECT_EQ(it, entries.end()) << c.link;
        } else if (it == entries.end()) {
            ADD_FAILURE() << c.link << " is missing";
        } else {
            EXPECT_EQ(it->second.kind, c.kind) << c.link;
            EXPECT_EQ(c.kind == 'l' ? it->second.target : it->second.content, c.content) << c.link;
        }
        if (c.said != nullptr) {
            // Each report starts with the entry's path in quotes.
            const std::string line = "'" + name + c.said;
            // Only the start of stderr is shown, as its lines are very long.
            EXPECT_NE(streams.err().find(line), std::string::npos) << c.link << "\n" << streams.err().substr(0, 300);
        }
    }

    const tarvo_test::TempDir unpacked;
    // The system tar must unpack the whole archive, overlong names included.
    const process::Result tar =
        process::run({.argv = {"tar", "-xzf", packed.tar_gz.string(), "-C", unpacked.path().string()}});
    EXPECT_EQ(tar.status, 0) << tar.err;
    // Reading through the kept link reaches the file it names.
    EXPECT_EQ(files::read_file(unpacked.path() / bottom / "exactly-4095"), "kept as a link");
    EXPECT_EQ(files::read_file(unpacked.path() / bottom / "exactly-4096"), "copied");
}

TEST_F(Packaging, AStopWhileArchivingEndsItAndLeavesNothingBehind) {
    {
        const tarvo_test::StopWhileReading stop(project / "data.bin", tmp.path());
        // The stop while data.bin is read ends packaging with exits::Interrupted.
        EXPECT_THROW((void)package(project), exits::Interrupted);
    }
    // The interrupted packaging removed its folder.
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// A file that cannot be read fails the packaging once its folder exists: the
// folder goes too. Run in a child process as an unprivileged user, since root
// reads any file.
TEST_F(Packaging, AFailureWhileArchivingRemovesTheFolder) {
    write(project / "secret.txt", "no access");
    // No one but root may read secret.txt.
    fs::permissions(project / "secret.txt", fs::perms::none, fs::perm_options::replace);
    // The fixture's folders are opened to everyone so that the child can reach them after dropping
    // privileges.
    for (const fs::path& open : {root.path(), project, tmp.path()})
        fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    for (const auto& entry : fs::recursive_directory_iterator(project))
        if (entry.path().filename() != "secret.txt")
            fs::permissions(entry.path(), fs::perms::all, fs::perm_options::replace);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root the child drops its supplementary groups, then its group, then its user, since
        // after giving up the user id it could no longer change the group.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        try {
            (void)package(project);
        } catch (const std::filesystem::filesystem_error&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's exit code tells how packaging ended.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "0: refused, 1: packaged, 2: another error, 3: could not drop privileges";
    // The failed packaging removed its folder from the shared TMPDIR.
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

}  // namespace
