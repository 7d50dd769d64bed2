/*
 * Tests the saved compute state: one record saved, loaded and deleted in a file under HOME, plus
 * clusters remembered by API address and identity in the same file, which outlast a delete. The
 * fixture points HOME at a fresh temporary folder, so each test starts with nothing saved. Other
 * tests check that a lock file or state file the user may not open ends every call in one sentence
 * and leaves the file as it was, that a damaged file is refused, that the file is private, and
 * that concurrent writers lose no remembered cluster.
 */
#include "tarvo_cli/compute/state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "files/files.hpp"
#include "files/private_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace {

namespace state = tarvo_cli::compute::state;
using Json = pytext::ordered_json;

class ComputeState : public ::testing::Test {
protected:
    tarvo_test::TempDir m_home;
    // Declared after m_home because its initializer reads m_home.path(), and members are built in
    // declaration order.
    tarvo_test::ScopedEnv m_env{{"HOME", m_home.path().string()}};
};

// Holds a string, a null, two booleans, a timestamp and a nested object in a non-alphabetical key
// order, so a round trip that sorted or dropped anything would show.
Json sample_record() {
    return Json{{"cluster_id", "c-1"},
                {"controller_credential", "s3cret"},
                {"organization_id", nullptr},
                {"managed", true},
                {"development", false},
                {"image_tag", "1.2.3"},
                {"started_at", "2026-12-12T18:30:21.123456+00:00"},
                {"ports", {{"compute service", 8000}}}};
}

TEST_F(ComputeState, NothingSavedMeansNotConnected) {
    // With an empty HOME, neither the record nor a remembered cluster exists, and deleting what is
    // not there must not throw.
    EXPECT_FALSE(state::load().has_value());
    EXPECT_FALSE(state::remembered_cluster("https://api", "org").has_value());
    EXPECT_NO_THROW(state::delete_());
}

TEST_F(ComputeState, SavedRecordIsLoadedWithItsKeyOrderUntilDeleted) {
    state::save(sample_record());
    const auto loaded = state::load();
    ASSERT_TRUE(loaded.has_value());
    // Comparing dumps rather than the values also checks key order, since ordered_json dumps keys
    // in insertion order.
    EXPECT_EQ(loaded->dump(), sample_record().dump());
    state::delete_();
    EXPECT_FALSE(state::load().has_value());
}

// A lock file the user may not open ends every change of the state in the
// sentence that names it, and the state stays as it was. Taken as "nobody":
// root is refused nothing.
TEST_F(ComputeState, ALockFileTheUserMayNotOpenEndsEveryChangeInOneSentence) {
    namespace fs = std::filesystem;
    state::save(sample_record());
    // The lock sits beside the state file with ".lock" appended. The save above has just made it,
    // so it exists before its permissions are removed.
    const fs::path lock = fs::path(state::state_file()).concat(".lock");
    fs::permissions(lock, fs::perms::none, fs::perm_options::replace);
    // With the home folder given to nobody, the calls below run as a user whose only obstacle is
    // the unreadable lock.
    tarvo_test::give_to_nobody(m_home.path());
    const std::string refusal =
        "The lock file " + lock.string() + " cannot be opened by you (permission denied); remove it, then try again.";

    const auto errors = tarvo_test::errors_as_nobody(
        {[] {
             state::save(Json{{"cluster_id", "c-2"}});
         },
         [] { state::delete_(); },
         [] { state::remember_cluster("https://api", "org", "c-3", std::nullopt, std::nullopt); }});
    // Saving, deleting and remembering each end in the same sentence naming the lock.
    EXPECT_EQ(errors, std::vector<std::string>(3, refusal));
    // The first record and the absent remembered cluster show that no change got past the lock.
    EXPECT_EQ(state::load()->dump(), sample_record().dump());
    EXPECT_FALSE(state::remembered_cluster("https://api", "org"));
}

TEST_F(ComputeState, TheFileHoldingTheCredentialIsPrivate) {
    state::save(sample_record());
    struct stat info {};
    ASSERT_EQ(stat(state::state_file().c_str(), &info), 0);
    // Only the permission bits are kept. They must be exactly owner read and write, because the
    // record holds the controller credential.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ComputeState, AnEmptyRecordCountsAsNotConnected) {
    state::save(Json::object());
    // A saved empty object loads as nothing, the same as no file at all.
    EXPECT_FALSE(state::load().has_value());
}

TEST_F(ComputeState, RememberedClustersSurviveDisconnectAndAreKeyedByAddressAndIdentity) {
    state::remember_cluster("https://api.a", "org-1", "c-1", "node", "cred-1");
    state::remember_cluster("https://api.a", std::string(state::MANAGED_IDENTITY_KEY), "c-2", std::nullopt,
                            std::nullopt);
    state::remember_cluster("https://api.b", "org-1", "c-3", "other", "cred-3");
    state::save(sample_record());
    // Deleting the connection must leave the three remembered clusters below in place.
    state::delete_();

    const auto first = state::remembered_cluster("https://api.a", "org-1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, "c-1");
    EXPECT_EQ(first->name, "node");
    EXPECT_EQ(first->controller_credential, "cred-1");
    const auto managed = state::remembered_cluster("https://api.a", state::MANAGED_IDENTITY_KEY);
    ASSERT_TRUE(managed.has_value());
    EXPECT_EQ(managed->id, "c-2");
    EXPECT_FALSE(managed->name.has_value());
    EXPECT_EQ(state::remembered_cluster("https://api.b", "org-1")->id, "c-3");
    // The same identity at another address is remembered, but a different identity at that address
    // is not.
    EXPECT_FALSE(state::remembered_cluster("https://api.b", "org-2").has_value());
}

TEST_F(ComputeState, AddressesWithSlashesAreKeysNotPaths) {
    // Slashes and "~1" in the address and identity are stored and looked up as whole keys, and
    // come back exactly as given.
    state::remember_cluster("https://api.example/v1/", "org~1/x", "c-9", std::nullopt, std::nullopt);
    EXPECT_EQ(state::remembered_cluster("https://api.example/v1/", "org~1/x")->id, "c-9");
}

TEST_F(ComputeState, ADamagedFileIsAClearErrorAndIsNotOverwritten) {
    // One text is not JSON at all, and the other is JSON that is not an object. Each must be
    // refused.
    for (const char* damaged : {"{not json", "[1, 2]"}) {
        files::write_atomically(state::state_file(), damaged);
        try {
            state::load();
            ADD_FAILURE() << "no error for " << damaged;
        } catch (const state::StateError& error) {
            // The way out must not go through a command that reads the same file.
            EXPECT_EQ(std::string(error.what()), "The saved compute state (" + state::state_file().string() +
                                                     ") is damaged; remove that file, then run `tarvo compute "
                                                     "connect`.");
        }
        // Save reads the file before writing, so it throws as well, and the check below confirms
        // the damaged bytes stay.
        EXPECT_THROW(state::save(sample_record()), state::StateError);
        EXPECT_EQ(files::read_file(state::state_file()), damaged);
    }
}

// A state file that is there but cannot be read is never taken for "not
// connected": every use of it ends in the sentence that names it, and it
// stays as it was. Taken as "nobody": root is refused nothing.
TEST_F(ComputeState, AFileThatCannotBeReadIsNeverTakenForNone) {
    namespace fs = std::filesystem;
    // Skips unless another user can be taken, since root would be refused nothing.
    TARVO_REQUIRE_ANOTHER_USER();
    state::save(sample_record());
    state::remember_cluster("https://api", "org", "c-3", std::nullopt, std::nullopt);
    const std::string saved = files::read_file(state::state_file());
    // Others may only pass through the home folder, not list it.
    fs::permissions(m_home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    tarvo_test::give_to_nobody(m_home.path());
    // The state file goes back to root while the folder belongs to nobody, so its owner-only mode
    // leaves nobody unable to read it.
    ASSERT_EQ(::lchown(state::state_file().c_str(), 0, 0), 0);

    const auto errors = tarvo_test::errors_as_nobody(
        {[] { state::load(); }, [] { state::delete_(); },
         [] {
             state::save(Json{{"cluster_id", "c-2"}});
         },
         [] { state::remembered_cluster("https://api", "org"); },
         [] { state::remember_cluster("https://api", "org", "c-4", std::nullopt, std::nullopt); }});
    // Both reads and all three changes give the same sentence. None of them treats the unreadable
    // file as no state.
    EXPECT_EQ(errors, std::vector<std::string>(
                          5, "The file " + state::state_file().string() +
                                 " cannot be read by you (permission denied), as it may belong to another user; "
                                 "give yourself read access to it or remove it, then try again."));
    EXPECT_EQ(files::read_file(state::state_file()), saved);
}

TEST_F(ComputeState, RememberingReplacesLevelsThatHoldNoMapping) {
    files::write_atomically(state::state_file(), R"({"remembered": {"https://api": "x"}, "connection": {"a": 1}})");
    state::remember_cluster("https://api", "org-1", "c-1", "node", "cred");
    EXPECT_EQ(state::remembered_cluster("https://api", "org-1")->id, "c-1");
    EXPECT_EQ(state::load()->dump(), R"({"a":1})");
    // A "remembered" that is an array is also replaced rather than refused.
    files::write_atomically(state::state_file(), R"({"remembered": []})");
    state::remember_cluster("https://api", "org-1", "c-2", std::nullopt, std::nullopt);
    EXPECT_EQ(state::remembered_cluster("https://api", "org-1")->id, "c-2");
}

TEST_F(ComputeState, TextsThatAreNotUtf8AreSavedReplaced) {
    state::remember_cluster("https://api", "org-1", "c-1", std::string("node\xff"), "cred");
    // The stray 0xff byte is saved as U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(state::remembered_cluster("https://api", "org-1")->name, "node\xef\xbf\xbd");
}

TEST_F(ComputeState, ConcurrentRunsKeepEveryRememberedCluster) {
    constexpr int k_runs = 8;
    state::save(sample_record());
    std::vector<std::thread> runs;
    for (int run = 0; run < k_runs; ++run) {
        runs.emplace_back([run] {
            // Each thread writes its own identity five times, in order, so its last write is
            // "c-4".
            for (int round = 0; round < 5; ++round)
                state::remember_cluster("https://api", "org-" + std::to_string(run), "c-" + std::to_string(round),
                                        std::nullopt, std::nullopt);
        });
    }
    for (std::thread& run : runs) run.join();
    for (int run = 0; run < k_runs; ++run) {
        const auto remembered = state::remembered_cluster("https://api", "org-" + std::to_string(run));
        ASSERT_TRUE(remembered) << run;
        // Any lost write would leave an identity missing or holding an earlier round.
        EXPECT_EQ(remembered->id, "c-4");
    }
    // Remembering clusters concurrently must not disturb the saved connection.
    EXPECT_EQ(state::load(), sample_record());
}

TEST_F(ComputeState, NothingIsSavedIntoAFolderOthersMayWriteTo) {
    const std::filesystem::path folder = state::state_file().parent_path();
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    // A folder anyone may write to makes save throw before any file is written.
    EXPECT_THROW(state::save(sample_record()), files::UnsafeFolderError);
    EXPECT_FALSE(std::filesystem::exists(state::state_file()));
    ::chmod(folder.c_str(), 0700);
}

}  // namespace
