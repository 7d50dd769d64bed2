#include "tarball/tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "files/follow_link.hpp"
#include "support/tar_listing.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// A small tree: files with their own modes, a folder, a link, and a folder "skipped".
struct Tree : ::testing::Test {
    tarvo_test::TempDir root;
    tarvo_test::TempDir out;
    files::UniqueFd root_fd;

    Tree() {
        fs::create_directories(root.path() / "sub");
        fs::create_directories(root.path() / "skipped");
        std::ofstream(root.path() / "a.txt") << "a";
        std::ofstream(root.path() / "sub" / "b.sh") << "#!/bin/sh\n";
        std::ofstream(root.path() / "skipped" / "c.txt") << "c";
        // Modes of their own, whatever the umask.
        for (const auto& [name, mode] : {std::pair{"a.txt", 0644}, std::pair{"sub", 0750}, std::pair{"sub/b.sh", 0740},
                                         std::pair{"skipped", 0755}, std::pair{"skipped/c.txt", 0644}})
            fs::permissions(root.path() / name, static_cast<fs::perms>(mode), fs::perm_options::replace);
        fs::create_symlink("sub/b.sh", root.path() / "link");
        root_fd.reset(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // "<name> <kind> <mode> <target or content>" for each entry.
    static std::vector<std::string> listed(const fs::path& archive) {
        std::vector<std::string> lines;
        for (const auto& [name, entry] : tarvo_test::read_tar_gz(archive)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", entry.mode);
            lines.push_back(name + " " + entry.kind + " " + mode + " " +
                            (entry.kind == 'l' ? entry.target : entry.content));
        }
        return lines;
    }
};

TEST_F(Tree, WritesFoldersFilesLinksAndFilesFromMemoryEitherCompressed) {
    for (const tarball::Compression compression : {tarball::Compression::gzip, tarball::Compression::none}) {
        const fs::path archive = out.path() / (compression == tarball::Compression::gzip ? "tree.tar.gz" : "tree.tar");
        tarball::Writer writer(archive, compression);
        tarball::add_tree(writer, root_fd.get(), root.path(), {.keep_times = false});
        writer.add_file({.name = "made.txt", .mode = 0644, .mtime = 0}, "made here");
        writer.close();
        EXPECT_EQ(listed(archive),
                  (std::vector<std::string>{"a.txt f 0644 a", "link l 0777 sub/b.sh", "made.txt f 0644 made here",
                                            "skipped/ d 0755 ", "skipped/c.txt f 0644 c", "sub/ d 0750 ",
                                            "sub/b.sh f 0740 #!/bin/sh\n"}));
        for (const auto& [name, entry] : tarvo_test::read_tar_gz(archive)) EXPECT_EQ(entry.mtime, 0) << name;
        // Plain is what a reader without gzip takes: the first block is a tar header.
        const std::string start = files::read_file(archive).substr(0, 2);
        EXPECT_EQ(start == "\x1f\x8b", compression == tarball::Compression::gzip);
    }
}

TEST_F(Tree, TheRulesLeaveOutWhatTheyRefuseAndRewriteLinks) {
    fs::create_symlink("a.txt", root.path() / "dropped");
    const fs::path archive = out.path() / "tree.tar.gz";
    tarball::Writer writer(archive);
    std::vector<std::string> met;
    tarball::add_tree(
        writer, root_fd.get(), root.path(),
        {.take =
             [&](const files::WalkEntry& found) {
                 met.push_back(found.relative);
                 return found.name != "skipped";
             },
         .link_target = [](const files::WalkEntry& link, const std::string& target) -> tarball::LinkEntry {
             if (link.name == "dropped") return tarball::LeftOut{};
             return "./" + target;
         }});
    writer.close();
    // A folder left out is not entered.
    EXPECT_EQ(met, (std::vector<std::string>{"a.txt", "dropped", "link", "skipped", "sub", "sub/b.sh"}));
    std::vector<std::string> names;
    for (const std::string& line : listed(archive)) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link", "sub/", "sub/b.sh"}));
    EXPECT_EQ(tarvo_test::read_tar_gz(archive).at("link").target, "./sub/b.sh");
}

TEST_F(Tree, AStopEndsTheWalkBeforeTheNextEntry) {
    const fs::path archive = out.path() / "tree.tar.gz";
    tarball::Writer writer(archive);
    std::vector<std::string> met;
    const auto stop_at_the_link = [&](const files::WalkEntry& found) {
        met.push_back(found.relative);
        if (found.name == "link") exits::request_interrupt();
        return true;
    };
    EXPECT_THROW(tarball::add_tree(writer, root_fd.get(), root.path(), {.take = stop_at_the_link}), exits::Interrupted);
    exits::clear_interrupt();
    EXPECT_EQ(met, (std::vector<std::string>{"a.txt", "link"}));
}

// A link may go in as a copy of a file the rule names from the root: with
// that file's bytes and mode, under the link's name.
TEST_F(Tree, ALinkMayGoInAsACopyOfAFile) {
    struct stat file {};
    ASSERT_EQ(::stat((root.path() / "sub" / "b.sh").c_str(), &file), 0);
    const fs::path archive = out.path() / "tree.tar.gz";
    tarball::Writer writer(archive);
    tarball::add_tree(writer, root_fd.get(), root.path(),
                      {.link_target = [&](const files::WalkEntry&, const std::string& target) -> tarball::LinkEntry {
                           return tarball::CopyOfTarget{
                               .from_root = target, .device = file.st_dev, .inode = file.st_ino};
                       },
                       .keep_times = false});
    writer.close();
    EXPECT_EQ(listed(archive),
              (std::vector<std::string>{"a.txt f 0644 a", "link f 0740 #!/bin/sh\n", "skipped/ d 0755 ",
                                        "skipped/c.txt f 0644 c", "sub/ d 0750 ", "sub/b.sh f 0740 #!/bin/sh\n"}));
}

// A file, link or folder that vanishes while it is archived ends the archive
// in one sentence naming it from the root, as a file that gets shorter does.
// The entry met just before the moment removes it, so it goes at the same
// point every time.
TEST(TreeThatChanges, WhatVanishesWhileItIsArchivedIsNamedInPlainWords) {
    struct Case {
        const char* what;
        const char* met;  // the entry whose turn makes the change
        std::function<void(const fs::path& root)> change;
        const char* named;
    };
    const auto remove = [](const char* name) { return [=](const fs::path& root) { fs::remove_all(root / name); }; };
    const Case cases[] = {
        {"a file, before it is looked at", "a.txt", remove("b.txt"), "b.txt"},
        {"a file, before it is read", "b.txt", remove("b.txt"), "b.txt"},
        {"a link, before it is looked at", "b.txt", remove("link"), "link"},
        {"a link, before it is read", "link", remove("link"), "link"},
        {"a folder, before it is entered", "link", remove("sub"), "sub"},
        {"a folder in a folder, before it is entered", "sub/b.sh", remove("sub/zdir"), "sub/zdir"},
        {"a folder moved away while it is walked", "sub/b.sh",
         [](const fs::path& root) { fs::rename(root / "sub", root / "other" / "sub"); }, "sub"},
    };
    for (const Case& c : cases) {
        const tarvo_test::TempDir root;
        const tarvo_test::TempDir out;
        fs::create_directories(root.path() / "other");
        fs::create_directories(root.path() / "sub" / "zdir");
        for (const char* name : {"a.txt", "b.txt", "sub/b.sh", "sub/zdir/c.txt"})
            std::ofstream(root.path() / name) << name;
        fs::create_symlink("a.txt", root.path() / "link");
        const files::UniqueFd root_fd(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        tarball::Writer writer(out.path() / "tree.tar.gz");
        const auto change_at_its_turn = [&](const files::WalkEntry& found) {
            if (found.relative == c.met) c.change(root.path());
            return true;
        };
        try {
            tarball::add_tree(writer, root_fd.get(), root.path(), {.take = change_at_its_turn});
            ADD_FAILURE() << c.what << ": archived";
        } catch (const tarball::Error& error) {
            EXPECT_EQ(error.what(), "'" + std::string(c.named) + "' vanished while it was archived") << c.what;
        }
    }
}

// A link copied as the file it was found to lead to brings in that file or
// nothing: a folder above the link moved out of the root between finding and
// opening never lets the file of the same name beside the root in. The rule
// resolves the link as a packaging does, and the change comes at a set point:
// before or after the resolving, and back (if at all) at the next entry's turn.
TEST(TreeThatChanges, ACopiedLinkNeverBringsInAFileFromOutsideTheRoot) {
    const auto move = [](const char* from, const char* to) {
        return [=](const fs::path& base) { fs::rename(base / from, base / to); };
    };
    const std::function<void(const fs::path&)> nothing = [](const fs::path&) {};
    const auto away = move("root/d", "away");
    const auto back = move("away", "root/d");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> before_resolving, once_resolved, at_the_next_entry;
        const char* copied;  // what the link holds in the archive; nullptr: left out
        const char* error;   // "": none
    };
    const Case cases[] = {
        {"moved away once resolved", nothing, away, nothing, "decoy", "'d' vanished while it was archived"},
        {"moved away once resolved, back once opened", nothing, away, back, "decoy", ""},
        {"moved away before resolving, back once opened", away, nothing, back, nullptr,
         "'d/e/L' changed while it was archived"},
        {"its file replaced once resolved", nothing, move("other.txt", "root/inside.txt"), nothing, nullptr,
         "'d/e/L' changed while it was archived"},
        {"its file removed once resolved", nothing, [](const fs::path& base) { fs::remove(base / "root/inside.txt"); },
         nothing, nullptr, "'d/e/L' changed while it was archived"},
    };
    for (const Case& c : cases) {
        const tarvo_test::TempDir dir;
        const fs::path base = fs::canonical(dir.path());
        const fs::path root = base / "root";
        fs::create_directories(root / "d" / "e");
        std::ofstream(base / "inside.txt") << "secret";
        std::ofstream(base / "other.txt") << "other";
        std::ofstream(root / "inside.txt") << "decoy";
        std::ofstream(root / "d" / "e" / "M") << "next";
        fs::create_symlink("../../inside.txt", root / "d" / "e" / "L");
        const files::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        const fs::path archive = base / "tree.tar.gz";
        tarball::Writer writer(archive);
        const auto copy_it = [&](const files::WalkEntry& link, const std::string& target) -> tarball::LinkEntry {
            c.before_resolving(base);
            const files::LinkEnd end = files::follow_link(link.folder_fd, "d/e", root, target);
            c.once_resolved(base);
            return tarball::CopyOfTarget{.from_root = end.from_root, .device = end.device, .inode = end.inode};
        };
        const auto change_back = [&](const files::WalkEntry& found) {
            if (found.relative == "d/e/M") c.at_the_next_entry(base);
            return true;
        };
        std::string error;
        try {
            tarball::add_tree(writer, root_fd.get(), root, {.take = change_back, .link_target = copy_it});
        } catch (const std::exception& thrown) {
            error = thrown.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
        writer.close();
        const auto entries = tarvo_test::read_tar_gz(archive);
        const auto link = entries.find("d/e/L");
        if (c.copied == nullptr) {
            EXPECT_EQ(link, entries.end()) << c.what;
        } else if (link == entries.end()) {
            ADD_FAILURE() << c.what << ": the link is missing";
        } else {
            EXPECT_EQ(link->second.content, c.copied) << c.what;
        }
        for (const auto& [name, entry] : entries) EXPECT_NE(entry.content, "secret") << c.what << ": " << name;
    }
}

// Freeing an archive not closed would finish the file under way, padding
// what it promised: a stop in the middle of a large file would write that much more.
TEST(Writer, AnArchiveNeverClosedGetsNothingMore) {
    const tarvo_test::TempDir dir;
    std::ofstream(dir.path() / "short.bin") << "x";
    const files::UniqueFd file(::open((dir.path() / "short.bin").c_str(), O_RDONLY | O_CLOEXEC));
    constexpr std::uint64_t k_promised = std::uint64_t{64} << 20;
    {
        tarball::Writer writer(dir.path() / "cut.tar", tarball::Compression::none);
        EXPECT_THROW(writer.add_file({.name = "short.bin", .mode = 0644, .mtime = 0}, file.get(), k_promised),
                     tarball::Error);
    }
    EXPECT_LT(fs::file_size(dir.path() / "cut.tar"), k_promised);
}

}  // namespace
