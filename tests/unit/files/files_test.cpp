/*
 * Tests the files library. It checks atomic writes through PendingFile, which have an exact mode
 * and leave no temporary files behind, and removal of files and links. It checks reading a whole
 * file, reading it if present, or reading it in chunks, where read_chunks returns a FileStamp that
 * changes with the file's bytes or identity. It also covers UniqueFd ownership and expand_user,
 * and the one-sentence errors given when a folder cannot be written to because of permissions, a
 * read-only mount or an immutable flag. Cases that need another user, a read-only mount or an
 * immutable flag get them through support helpers and skip where that is not possible.
 */
#include "files/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "files/lock.hpp"
#include "files/private_folder.hpp"
#include "support/immutable_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_test::names_in;

// fcntl with F_GETFD fails with -1 on a descriptor number that is not open, so this tells whether
// the number is still open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe, each owned once.
std::pair<files::UniqueFd, files::UniqueFd> pipe_ends() {
    // Each end is handed to a UniqueFd right away, and O_CLOEXEC keeps both out of any program
    // this process executes.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    return {files::UniqueFd(ends[0]), files::UniqueFd(ends[1])};
}

// The "deep" folder does not exist yet, so the first write must create it. After two writes the
// folder holds only state.json with mode 0600, so no temporary file remains.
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

// The PendingFile's destructor must remove its temporary file and leave the committed target as it
// was.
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

// Under umask 077 the group and other read bits would be stripped when the file is created, yet
// the file ends up 0644, so the mode is applied exactly. The umask is restored before any
// assertion, so a failed check cannot leave it changed.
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

    // A folder at the target path makes the write throw, and the throw must leave no temporary
    // file beside it.
    fs::create_directory(dir.path() / "taken");
    EXPECT_THROW(files::write_atomically(dir.path() / "taken", "x"), fs::filesystem_error);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"shared.md", "taken"}));
}

// commit_new fails without consuming the pending file when the name is taken, so the caller can
// try another name; here report-2.md gets the content and report.md keeps its own.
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

// Removing a symlink removes only the link and leaves the target it points to; removing a path
// where nothing exists is not an error.
TEST(RemoveFile, RemovesTheFileOrTheLinkItselfAndNothingThereIsFine) {
    tarvo_test::TempDir dir;
    files::write_atomically(dir.path() / "target", "kept");
    files::write_atomically(dir.path() / "session.json", "{}");
    fs::create_symlink(dir.path() / "target", dir.path() / "link");
    files::remove_file(dir.path() / "session.json");
    files::remove_file(dir.path() / "link");
    files::remove_file(dir.path() / "absent");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(files::read_file(dir.path() / "target"), "kept");
}

// A folder the user may not write in refuses a file made, replaced or
// removed there in one sentence naming the folder and saying what to do, and
// keeps what it holds. Taken as "nobody": root is refused nothing.
TEST(FolderNotWritable, ASaveOrRemovalInAFolderTheUserMayNotWriteInIsRefusedInOneSentence) {
    // Both pending files are created while the folder still allows writing and are committed only
    // after it has been locked down. The results are compared one per step and in order, so every
    // step has to fail.
    tarvo_test::TempDir home;
    const fs::path folder = home.path() / ".tarvo";
    const fs::path kept = folder / "session.json";
    const fs::path fresh = folder / "report.md";
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    files::write_atomically(kept, "kept");
    {
        // Made while the folder took them, committed once it takes nothing.
        files::PendingFile replacing(kept, owner_only);
        files::PendingFile claiming(fresh, owner_only);
        // Home keeps others_exec so that a different user can still pass through it to reach the
        // folder.
        fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        tarvo_test::give_to_nobody(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);

        struct Step {
            const char* what;
            std::function<void()> run;
            const fs::path& file;
            const char* failure;
        };
        const Step steps[] = {
            {"a file replaced", [&] { files::write_atomically(kept, "replaced"); }, kept, "cannot be saved"},
            {"a file made", [&] { files::write_atomically(fresh, "new"); }, fresh, "cannot be saved"},
            {"a pending file committed", [&] { replacing.commit(); }, kept, "cannot be saved"},
            {"a pending file committed under a free name", [&] { claiming.commit_new(fresh); }, fresh,
             "cannot be saved"},
            {"a file removed", [&] { files::remove_file(kept); }, kept, "cannot be removed"},
        };
        std::vector<std::function<void()>> work;
        for (const Step& step : steps) work.push_back(step.run);
        const std::vector<std::string> errors = tarvo_test::errors_as_nobody(work);
        ASSERT_EQ(errors.size(), std::size(steps));
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i], "The file " + steps[i].file.string() + " " + steps[i].failure +
                                     ", as you may not write in " + folder.string() +
                                     "; give yourself write access to that folder, then try again.")
                << steps[i].what;
        }
        // Write access comes back before the pending files are destroyed at the brace, so they can
        // remove their temporary files; the check below expects only session.json.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"session.json"});
    EXPECT_EQ(files::read_file(kept), "kept");
}

// The error each step threw, or "(done)".
std::vector<std::string> errors_of(const std::vector<std::function<void()>>& steps) {
    // A step that does not throw is recorded as "(done)", so the compared list keeps one entry per
    // step and the loop never stops early.
    std::vector<std::string> errors;
    for (const auto& step : steps) {
        try {
            step();
            errors.emplace_back("(done)");
        } catch (const std::exception& error) {
            errors.emplace_back(error.what());
        }
    }
    return errors;
}

// A change refused in a folder on a read-only file system is named in one
// sentence that says why and what to do, and the folder keeps what it holds.
TEST(FolderNotWritable, AChangeOnAReadOnlyFileSystemIsRefusedInOneSentence) {
    tarvo_test::TempDir home;
    const fs::path folder = home.path() / ".tarvo";
    const fs::path kept = folder / "session.json";
    const fs::path fresh = folder / "compute_state.json";
    files::write_atomically(kept, "kept");
    { const files::SavedFileLock lock(kept); }  // its lock file stays
    const std::string why =
        ", as " + folder.string() + " is on a read-only file system; make it writable, then try again.";
    const std::pair<std::function<void()>, std::string> steps[] = {
        {[&] { files::write_atomically(kept, "replaced"); }, "The file " + kept.string() + " cannot be saved" + why},
        {[&] { files::write_atomically(fresh, "new"); }, "The file " + fresh.string() + " cannot be saved" + why},
        {[&] { files::remove_file(kept); }, "The file " + kept.string() + " cannot be removed" + why},
        {[&] { files::make_private_folder(folder / "logs"); },
         "The folder " + (folder / "logs").string() + " cannot be made" + why},
        {[&] { const files::SavedFileLock lock(fresh); },
         "The lock file " + fresh.string() + ".lock cannot be made" + why},
        {[&] { const files::SavedFileLock lock(kept); },
         "The lock file " + kept.string() + ".lock cannot be opened" + why},
    };
    std::vector<std::function<void()>> work;
    std::vector<std::string> expected;
    for (const auto& [run, said] : steps) {
        work.push_back(run);
        expected.push_back(said);
    }
    const auto errors = tarvo_test::errors_on_read_only(folder, work);
    // errors_on_read_only returns nothing where no read-only mount can be made, and the test is
    // then skipped.
    if (!errors) GTEST_SKIP() << "no read-only mount can be made here";
    EXPECT_EQ(*errors, expected);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"session.json", "session.json.lock"}));
    EXPECT_EQ(files::read_file(kept), "kept");
}

// A change refused because a file or folder may not be changed (immutable;
// root too is refused) is named in one sentence that says why and what to
// do, and the folder keeps what it holds.
TEST(FolderNotWritable, AChangeToAnImmutableFileOrFolderIsRefusedInOneSentence) {
    struct Step {
        std::function<void(const fs::path& folder)> run;
        std::string start;  // of the sentence, "<folder>" standing for the folder
    };
    struct Case {
        const char* what;
        fs::path marked;  // under the folder; empty for the folder itself
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the file",
         "session.json",
         {{[](const fs::path& f) { files::write_atomically(f / "session.json", "replaced"); },
           "The file <folder>/session.json cannot be saved"},
          {[](const fs::path& f) { files::remove_file(f / "session.json"); },
           "The file <folder>/session.json cannot be removed"}}},
        {"its lock file",
         "session.json.lock",
         {{[](const fs::path& f) { const files::SavedFileLock lock(f / "session.json"); },
           "The lock file <folder>/session.json.lock cannot be opened"}}},
        {"the folder",
         "",
         {{[](const fs::path& f) { files::write_atomically(f / "compute_state.json", "new"); },
           "The file <folder>/compute_state.json cannot be saved"},
          {[](const fs::path& f) { files::make_private_folder(f / "logs"); },
           "The folder <folder>/logs cannot be made"},
          {[](const fs::path& f) { const files::SavedFileLock lock(f / "compute_state.json"); },
           "The lock file <folder>/compute_state.json.lock cannot be made"}}},
    };
    for (const Case& c : cases) {
        tarvo_test::TempDir home;
        const fs::path folder = home.path() / ".tarvo";
        files::write_atomically(folder / "session.json", "kept");
        { const files::SavedFileLock lock(folder / "session.json"); }
        const auto before = names_in(folder);
        const std::string why = ", as it or the folder " + folder.string() +
                                " may not be changed (it may be immutable); allow changes to them, then try again.";
        std::vector<std::function<void()>> work;
        std::vector<std::string> expected;
        for (const Step& step : c.steps) {
            // The captured references (step, folder) are still alive when work runs, since it runs
            // within the same loop iteration.
            work.push_back([&] { step.run(folder); });
            std::string start = step.start;
            // "<folder>" is 8 characters long, so the whole placeholder is replaced by the
            // folder's path.
            start.replace(start.find("<folder>"), 8, folder.string());
            expected.push_back(start + why);
        }
        std::vector<std::string> errors;
        {
            // The mark lasts only to the closing brace, so the checks below and the removal of the
            // temporary folder run after the flag is gone; a skip returns from the whole test.
            const tarvo_test::ImmutableFile mark(folder / c.marked);
            if (!mark) GTEST_SKIP() << "no file can be marked immutable here";
            errors = errors_of(work);
        }
        EXPECT_EQ(errors, expected) << c.what;
        EXPECT_EQ(names_in(folder), before) << c.what;
        EXPECT_EQ(files::read_file(folder / "session.json"), "kept") << c.what;
    }
}

// Nothing there is nothing; a file that is there but cannot be read is
// named in one sentence that says why and what to do, never taken for none.
TEST(ReadIfPresent, NothingThereIsNothingAndAFileThatCannotBeReadIsRefusedInOneSentence) {
    tarvo_test::TempDir home;
    const fs::path folder = home.path() / ".tarvo";
    files::write_atomically(folder / "kept.json", "{}");
    fs::create_symlink(folder / "gone.json", folder / "dangling.json");
    EXPECT_EQ(files::read_if_present(folder / "kept.json"), "{}");
    // A missing file, a dangling link, a missing parent folder and a path under a regular file all
    // count as absent and give nullopt, not an error.
    for (const fs::path& nothing : {folder / "absent.json", folder / "dangling.json", home.path() / "none" / "a.json",
                                    folder / "kept.json" / "a.json"})
        EXPECT_EQ(files::read_if_present(nothing), std::nullopt) << nothing;

    // Taken as "nobody" where this process is root: root is refused nothing.
    const fs::path roots = folder / "session.json";
    // hidden sits in a folder that is later closed to everyone, so it exists but cannot be
    // reached.
    const fs::path hidden = folder / "closed" / "session.json";
    files::write_atomically(roots, "{}");
    files::write_atomically(hidden, "{}");
    fs::create_directory(folder / "folder.json");
    // A FIFO is one of the non-regular files that must be refused; reading one could block.
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    tarvo_test::give_to_nobody(folder);
    fs::permissions(hidden.parent_path(), fs::perms::none, fs::perm_options::replace);
    const std::string not_regular = " cannot be read, as it is not a regular file; remove it, then try again.";
    const auto errors = tarvo_test::errors_as_nobody({
        [&] { files::read_if_present(hidden); },
        [&] { files::read_if_present(folder / "folder.json"); },
        [&] { files::read_if_present(folder / "fifo.json"); },
    });
    // Access is restored so the folder's contents can be checked and cleaned up.
    fs::permissions(hidden.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "The file " + hidden.string() + " cannot be read, as you may not look in " +
                              hidden.parent_path().string() + "; give yourself access to that folder, then try again.",
                          "The file " + (folder / "folder.json").string() + not_regular,
                          "The file " + (folder / "fifo.json").string() + not_regular,
                      }));

    // Root's own file in a folder of the user's, as `sudo -E tarvo login` leaves it.
    TARVO_REQUIRE_ANOTHER_USER();
    // Ownership goes to user and group 0 (root); the file keeps its owner-only mode, so the other
    // user reading it is refused with "permission denied".
    ASSERT_EQ(::lchown(roots.c_str(), 0, 0), 0);
    EXPECT_EQ(tarvo_test::errors_as_nobody({[&] { files::read_if_present(roots); }}),
              std::vector<std::string>{"The file " + roots.string() +
                                       " cannot be read by you (permission denied), as it may belong to another user; "
                                       "give yourself read access to it or remove it, then try again."});
}

// Both a missing path and a path that is a folder throw instead of returning empty text.
TEST(ReadFile, MissingFileOrFolderThrows) {
    tarvo_test::TempDir dir;
    EXPECT_THROW(files::read_file(dir.path() / "absent"), fs::filesystem_error);
    EXPECT_THROW(files::read_file(dir.path()), fs::filesystem_error);
}

// The cases give 0 bytes by 4 (no call at all, since an empty piece is never handed over), 1 by 4,
// 4 by 4, 9 by 4 (pieces of 4, 4 and 1), 70000 by 65536 (65536 then 4464), and 5 by 0, where each
// piece may be at most 1 byte. The content cycles through a to z, so a piece that is out of order
// or repeated would show.
TEST(ReadChunks, HandsOverTheWholeFileInPiecesNoLargerThanAsked) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {9, 4}, {70000, 65536}, {5, 0}};
    for (const Case& c : cases) {
        tarvo_test::TempDir dir;
        std::string content;
        for (std::size_t i = 0; i < c.size; ++i) content += static_cast<char>('a' + i % 26);
        files::write_atomically(dir.path() / "data.csv", content);
        std::string seen;
        std::size_t largest = 0;
        files::read_chunks(
            dir.path() / "data.csv",
            [&](std::string_view bytes) {
                EXPECT_FALSE(bytes.empty());
                largest = std::max(largest, bytes.size());
                seen += bytes;
                return true;
            },
            c.chunk);
        EXPECT_EQ(seen, content) << c.size << " bytes by " << c.chunk;
        EXPECT_LE(largest, std::max<std::size_t>(c.chunk, 1)) << c.size << " bytes by " << c.chunk;
    }
}

// The reader returns false once it holds 2 pieces, so "012" and "345" are read and "678" and "9"
// never are. A missing path and a folder both throw.
TEST(ReadChunks, StopsWhenTheReaderSaysSoAndThrowsForWhatCannotBeRead) {
    tarvo_test::TempDir dir;
    files::write_atomically(dir.path() / "data.csv", "0123456789");
    std::vector<std::string> pieces;
    files::read_chunks(
        dir.path() / "data.csv",
        [&](std::string_view bytes) {
            pieces.emplace_back(bytes);
            return pieces.size() < 2;
        },
        3);
    EXPECT_EQ(pieces, (std::vector<std::string>{"012", "345"}));
    const auto ignore = [](std::string_view) { return true; };
    EXPECT_THROW(files::read_chunks(dir.path() / "absent", ignore), fs::filesystem_error);
    EXPECT_THROW(files::read_chunks(dir.path(), ignore), fs::filesystem_error);
}

TEST(FileStamp, NamesTheFileReadAndChangesWithItsBytesAndIdentity) {
    tarvo_test::TempDir dir;
    const fs::path path = dir.path() / "data.csv";
    const auto ignore = [](std::string_view) { return true; };
    files::write_atomically(path, "0123456789");
    // The modification time is set 10 seconds back, so that writes made now give a different time
    // even where the file system keeps only coarse timestamps.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(10));
    const files::FileStamp first = files::read_chunks(path, ignore);
    EXPECT_EQ(first.size, 10u);
    EXPECT_EQ(files::read_chunks(path, ignore), first);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // One change alters a byte at the same size, one gives the same bytes as a new file, and one
    // changes only the times; the stamp must differ after each of them.
    const Case cases[] = {
        {"rewritten in place, same size", [&] { std::ofstream(path, std::ios::binary | std::ios::in) << "9"; }},
        {"replaced by the same bytes", [&] { files::write_atomically(path, "0123456789"); }},
        {"times set back",
         [&] { fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1)); }},
    };
    for (const Case& c : cases) {
        const files::FileStamp before = files::read_chunks(path, ignore);
        c.change();
        EXPECT_NE(files::read_chunks(path, ignore), before) << c.what;
    }
}

// A stamp is settled only when both its modification and change times lie more than one second
// before now. Exactly one second back is not settled yet, and a modification time 60 seconds in
// the future is never settled. Times are in nanoseconds.
TEST(FileStamp, IsSettledOnlyOnceItsLastChangeLiesASecondBehindTheClock) {
    constexpr std::int64_t k_second = 1'000'000'000;
    const std::int64_t now = 1'700'000'000 * k_second;
    struct Case {
        std::int64_t modified;
        std::int64_t changed;
        bool settled;
    };
    const Case cases[] = {
        {now - 5 * k_second, now - 5 * k_second, true},   {now - 5 * k_second, now - k_second / 2, false},
        {now - k_second / 2, now - 5 * k_second, false},  {now - k_second, now - k_second, false},
        {now + 60 * k_second, now - 5 * k_second, false},
    };
    for (const Case& c : cases) {
        const files::FileStamp stamp{.modified_ns = c.modified, .changed_ns = c.changed};
        EXPECT_EQ(files::settled(stamp, now), c.settled) << (now - c.modified) << " / " << (now - c.changed);
    }
}

// Covers UniqueFd's move construction, release(), reset(), move assignment and close().
TEST(UniqueFd, ClosesExactlyTheDescriptorItOwnsWhenItOwnsItNoMore) {
    auto [read_end, write_end] = pipe_ends();
    const int fd = read_end.get();
    {
        files::UniqueFd moved(std::move(read_end));
        EXPECT_FALSE(read_end);
        EXPECT_EQ(moved.get(), fd);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));  // the moved-to owner closed it, the moved-from one had nothing to close

    // release() gives the number up without closing it, and reset() takes ownership back, so the
    // descriptor stays open the whole time.
    const int kept = write_end.release();
    EXPECT_FALSE(write_end);
    EXPECT_TRUE(is_open(kept));
    write_end.reset(kept);

    auto [other_read, other_write] = pipe_ends();
    const int replaced = other_read.get();
    // Move assignment closes the descriptor the target owned before and takes over the source's.
    other_read = std::move(write_end);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_EQ(other_read.get(), kept);
    // close() returns 0 and leaves the owner empty; calling it again on an empty owner also
    // returns 0.
    EXPECT_EQ(other_read.close(), 0);
    EXPECT_FALSE(other_read);
    EXPECT_FALSE(is_open(kept));
    EXPECT_EQ(other_read.close(), 0);  // nothing left to close
}

// Only "~" alone or "~/..." is replaced by HOME. A tilde further along the path, or "~other",
// stays as written, so no other user's home is looked up.
TEST(ExpandUser, OnlyALeadingTildeMeansHome) {
    const tarvo_test::ScopedEnv env{{"HOME", "/home/someone"}};
    EXPECT_EQ(files::expand_user("~"), fs::path("/home/someone"));
    EXPECT_EQ(files::expand_user("~/logs/x.md"), fs::path("/home/someone/logs/x.md"));
    EXPECT_EQ(files::expand_user("/tmp/~/x"), fs::path("/tmp/~/x"));
    EXPECT_EQ(files::expand_user("~other/x"), fs::path("~other/x"));
}

}  // namespace
