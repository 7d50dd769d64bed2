// Sign-in, sign-out and debug facts of the built binary against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "fakes/fake_platform.hpp"
#include "support/tarvo_run.hpp"
#include "support/unprivileged.hpp"

namespace {

using Json = tarvo_fakes::FakePlatform::Json;
using tarvo_test::Sandbox;
using testing::HasSubstr;

class SignInCommands : public testing::Test {
protected:
    SignInCommands() {
        platform.start();
        sandbox.set_env("TARVO_URL_API", platform.url());
        sandbox.set_env("BROWSER", TARVO_FAKE_BROWSER);
        sandbox.set_env("TARVO_FAKE_BROWSER_LOG", (sandbox.home() / "browser.log").string());
    }

    std::filesystem::path session_file() const { return sandbox.home() / ".tarvo" / "session.json"; }

    Json saved() const {
        std::ifstream in(session_file());
        return Json::parse(in);
    }

    tarvo_fakes::FakePlatform platform;
    Sandbox sandbox;
};

TEST_F(SignInCommands, LoginThroughTheBrowserSavesAPrivateSession) {
    const auto r = sandbox.run({"login"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Opening your browser for Tarvo CLI login...\nSuccessfully logged in\n");
    EXPECT_THAT(r.err, HasSubstr(platform.url() + "/oauth/authorize?response_type=code"));

    struct stat info {};
    ASSERT_EQ(::stat(session_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const Json session = saved().at(platform.url());
    const Json state = platform.state();
    EXPECT_EQ(session["access_token"], state["tokens"].back());
    EXPECT_EQ(session["refresh_token"], state["refreshTokens"].back());
    // Tokens are never shown.
    EXPECT_THAT(r.out + r.err, testing::Not(HasSubstr(session["access_token"].get<std::string>())));
    EXPECT_THAT(r.out + r.err, testing::Not(HasSubstr(session["refresh_token"].get<std::string>())));
    EXPECT_EQ(platform.calls("oauth.token").size(), 1u);

    const auto debug = sandbox.run({"debug"});
    EXPECT_THAT(debug.err, HasSubstr("Signed in                 : yes\n"));
}

TEST_F(SignInCommands, RefusedSignInsEndWithStatusOne) {
    struct Case {
        Json authorize;
        std::string err;
    };
    const Case cases[] = {
        {{{"error", "invalid_subject"}, {"error_description", "no seat in this workspace"}},
         "This account cannot use Tarvo: no seat in this workspace\nOpen " + platform.url() +
             "/onboarding to check your account, then retry `tarvo login`.\n"},
        {{{"error", "access_denied"}}, "The sign-in was declined in the browser.\n"},
    };
    for (const Case& c : cases) {
        platform.update([&](Json& state) { state["authorize"] = c.authorize; });
        const auto r = sandbox.run({"login"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Opening your browser for Tarvo CLI login...\n");
        EXPECT_THAT(r.err, testing::EndsWith(c.err));
        EXPECT_FALSE(std::filesystem::exists(session_file()));
    }
}

TEST_F(SignInCommands, LogoutRevokesTheSession) {
    ASSERT_EQ(sandbox.run({"login"}).status, 0);
    const Json session = saved().at(platform.url());

    const auto r = sandbox.run({"logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Logged out\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_THAT(platform.state()["revoked"], testing::ElementsAre(session["refresh_token"], session["access_token"]));
}

TEST_F(SignInCommands, LogoutWithoutConfirmationSaysSo) {
    ASSERT_EQ(sandbox.run({"login"}).status, 0);
    platform.refuse("oauth.revoke", 503, "revocation is down", std::nullopt, 2);
    const auto r = sandbox.run({"logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Logged out\nLocal credentials removed; provider revocation could not be confirmed.\n");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// A session lock file that is a link or a folder ends the command with one
// line naming it and saying what to do, and is left as it is.
TEST_F(SignInCommands, ASessionLockThatIsNotAFileIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path lock = sandbox.home() / ".tarvo" / "session.json.lock";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* words;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(sandbox.home() / "elsewhere", lock); }, "is a symbolic link"},
        {"a link to a folder", [&] { fs::create_directory_symlink(sandbox.home(), lock); }, "is a symbolic link"},
        {"a folder", [&] { fs::create_directory(lock); }, "is a folder"},
    };
    fs::create_directory(sandbox.home() / ".tarvo");
    fs::permissions(sandbox.home() / ".tarvo", fs::perms::owner_all);
    for (const Case& c : cases) {
        c.make();
        const std::string refusal =
            "Error: The lock file " + lock.string() + " " + c.words + "; remove it, then try again.\n";
        const auto login = sandbox.run({"login"});
        EXPECT_EQ(login.status, 1) << c.what;
        EXPECT_EQ(login.out, "Opening your browser for Tarvo CLI login...\n") << c.what;
        EXPECT_EQ(login.err, refusal) << c.what;

        std::ofstream(session_file()) << "{}\n";
        const auto logout = sandbox.run({"logout"});
        EXPECT_EQ(logout.status, 1) << c.what;
        EXPECT_EQ(logout.out, "") << c.what;
        EXPECT_EQ(logout.err, refusal) << c.what;
        EXPECT_NE(fs::symlink_status(lock).type(), fs::file_type::regular) << c.what;
        fs::remove(session_file());
        fs::remove(lock);
    }
    EXPECT_TRUE(platform.calls("oauth.token").empty());
}

// A session lock file the user may not open ends login and logout with one
// line naming it and saying what to do, and is left as it is. Run without
// privileges: root is refused nothing.
TEST_F(SignInCommands, ASessionLockTheUserMayNotOpenIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path lock = sandbox.home() / ".tarvo" / "session.json.lock";
    fs::create_directory(sandbox.home() / ".tarvo");
    fs::permissions(sandbox.home() / ".tarvo", fs::perms::owner_all);
    std::ofstream(lock).close();
    fs::permissions(lock, fs::perms::none, fs::perm_options::replace);
    std::ofstream(session_file()) << "{}\n";
    const std::string refusal = "Error: The lock file " + lock.string() +
                                " cannot be opened by you (permission denied); remove it, then try again.\n";

    const auto logout = sandbox.run({"logout"}, {.unprivileged = true});
    EXPECT_EQ(logout.status, 1);
    EXPECT_EQ(logout.out, "");
    EXPECT_EQ(logout.err, refusal);

    fs::remove(session_file());
    const auto login = sandbox.run({"login"}, {.unprivileged = true});
    EXPECT_EQ(login.status, 1);
    EXPECT_EQ(login.out, "Opening your browser for Tarvo CLI login...\n");
    EXPECT_EQ(login.err, refusal);
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms::none);
    EXPECT_TRUE(platform.calls("oauth.token").empty());
}

// A ~/.tarvo the user may not write in ends logout and login with one line
// naming it and saying what to do; the saved sessions stay as they are and
// nothing is revoked. Run without privileges: root is refused nothing.
TEST_F(SignInCommands, ASessionFolderTheUserMayNotWriteInIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path folder = sandbox.home() / ".tarvo";
    ASSERT_EQ(sandbox.run({"login"}).status, 0);
    const Json signed_in = saved();
    Json with_another = signed_in;
    with_another["https://other.example"] = {{"access_token", "other"}, {"refresh_token", ""}, {"expires_at", 0}};
    struct Case {
        const char* what;
        Json sessions;
        const char* command;
        const char* out;
        const char* failure;
    };
    const Case cases[] = {
        {"logout of the only session", signed_in, "logout", "", "cannot be removed"},
        {"logout beside another platform's session", with_another, "logout", "", "cannot be saved"},
        {"login", signed_in, "login", "Opening your browser for Tarvo CLI login...\n", "cannot be saved"},
    };
    for (const Case& c : cases) {
        std::ofstream(session_file()) << c.sessions.dump(2) << "\n";
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        const auto before = tarvo_test::contents_under(folder);

        const auto r = sandbox.run({c.command}, {.unprivileged = true});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "Error: The file " + session_file().string() + " " + c.failure + ", as you may not write in " +
                             folder.string() + "; give yourself write access to that folder, then try again.\n")
            << c.what;
        EXPECT_EQ(tarvo_test::contents_under(folder), before) << c.what;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    EXPECT_TRUE(platform.state()["revoked"].empty());
    EXPECT_EQ(platform.calls("oauth.token").size(), 1u);
}

// A session file that is there but cannot be read is never taken for none:
// login, logout and the commands that need the session (or say whether
// there is one) each end with one line
// naming it and saying what to do, before the browser opens, with the
// sessions it holds (another platform's too) kept and nothing revoked. Run
// without privileges: root is refused nothing.
TEST_F(SignInCommands, ASessionFileThatCannotBeReadIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path folder = sandbox.home() / ".tarvo";
    ASSERT_EQ(sandbox.run({"login"}).status, 0);
    Json sessions = saved();
    sessions["https://other.example"] = {{"access_token", "other"}, {"refresh_token", ""}, {"expires_at", 0}};
    std::ofstream(session_file()) << sessions.dump(2) << "\n";
    struct Case {
        const char* what;
        fs::path closed;  // given no access at all
        std::string refusal;
    };
    const Case cases[] = {
        {"a file the user may not read", session_file(),
         "The file " + session_file().string() +
             " cannot be read by you (permission denied), as it may belong to another user; give yourself read "
             "access to it or remove it, then try again."},
        {"a ~/.tarvo the user may not look in", folder,
         "The file " + session_file().string() + " cannot be read, as you may not look in " + folder.string() +
             "; give yourself access to that folder, then try again."},
    };
    const std::pair<std::vector<std::string>, const char*> commands[] = {
        {{"login"}, "Opening your browser for Tarvo CLI login...\n"},
        {{"logout"}, ""},
        {{"sim", "list"}, ""},
        {{"debug"}, ""},
    };
    for (const Case& c : cases) {
        const auto before = tarvo_test::contents_under(folder);
        const fs::perms was = fs::status(c.closed).permissions();
        fs::permissions(c.closed, fs::perms::none, fs::perm_options::replace);
        for (const auto& [command, out] : commands) {
            const auto r = sandbox.run(command, {.unprivileged = true});
            EXPECT_EQ(r.status, 1) << c.what << ": " << command.front();
            EXPECT_EQ(r.out, out) << c.what << ": " << command.front();
            EXPECT_EQ(r.err, "Error: " + c.refusal + "\n") << c.what << ": " << command.front();
        }
        fs::permissions(c.closed, was, fs::perm_options::replace);
        EXPECT_EQ(tarvo_test::contents_under(folder), before) << c.what;
    }
    EXPECT_EQ(platform.calls("oauth.authorize").size(), 1u);
    EXPECT_EQ(platform.calls("oauth.token").size(), 1u);
    EXPECT_TRUE(platform.state()["revoked"].empty());
}

// A ~/.tarvo on a read-only file system ends login and logout with one line
// naming it and saying what to do, before the browser opens; the sessions
// stay as they are and nothing is revoked.
TEST_F(SignInCommands, ASessionFolderOnAReadOnlyFileSystemIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path folder = sandbox.home() / ".tarvo";
    ASSERT_EQ(sandbox.run({"login"}).status, 0);
    const auto read_only = tarvo_test::read_only_view(folder);
    if (!read_only) GTEST_SKIP() << "no read-only mount can be made here";
    const auto before = tarvo_test::contents_under(folder);
    const std::string refusal = "Error: The lock file " + session_file().string() + ".lock cannot be opened, as " +
                                folder.string() + " is on a read-only file system; make it writable, then try again.\n";
    const std::pair<const char*, const char*> commands[] = {
        {"login", "Opening your browser for Tarvo CLI login...\n"},
        {"logout", ""},
    };
    for (const auto& [command, out] : commands) {
        const auto r = sandbox.run({command}, {.wrapper = *read_only});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, out) << command;
        EXPECT_EQ(r.err, refusal) << command;
    }
    EXPECT_EQ(tarvo_test::contents_under(folder), before);
    EXPECT_EQ(platform.calls("oauth.authorize").size(), 1u);
    EXPECT_EQ(platform.calls("oauth.token").size(), 1u);
    EXPECT_TRUE(platform.state()["revoked"].empty());
}

TEST(DebugCommand, OneRecordPerFactWithPaddedNames) {
    Sandbox sandbox;
    sandbox.set_env("TARVO_URL_API", "https://platform.example");
    sandbox.set_env("TARVO_ENV", "staging");
    const auto r = sandbox.run({"debug"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, testing::StartsWith("tarvo_cli version         : "));
    for (const char* line : {"\nURL_API                   : https://platform.example\n",
                             "\nTARVO_ENV                 : staging\n", "\nSigned in                 : no\n"}) {
        EXPECT_THAT(r.err, HasSubstr(line));
    }
    // A password in the address is the user's secret, not a fact to share.
    const auto with_password =
        sandbox.run({"debug"}, {.env = {{"TARVO_URL_API", "https://me:hunter2@platform.example"}}});
    EXPECT_THAT(with_password.err, HasSubstr("\nURL_API                   : https://me:***@platform.example\n"));
    EXPECT_THAT(with_password.err, testing::Not(HasSubstr("hunter2")));

    // Records go through the logger, so its level filters them.
    EXPECT_EQ(sandbox.run({"debug"}, {.env = {{"TARVO_LOG_LEVEL", "warning"}}}).err, "");

    // Without a loadable libcurl the other facts still come, and that one says why.
    const auto broken = sandbox.home() / "broken-lib";
    std::filesystem::create_directory(broken);
    std::ofstream(broken / "libcurl.so.4") << "not a library";
    const auto without = sandbox.run({"debug"}, {.env = {{"LD_LIBRARY_PATH", broken.string()}}});
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_THAT(without.err,
                HasSubstr("\nHTTP library              : not available (cannot load libcurl (install libcurl4): "));
    EXPECT_THAT(without.err, HasSubstr("\nSigned in                 : no\n"));
}

}  // namespace
