/*
 * Runs sign-in end to end against a fake platform and checks the session file it leaves behind.
 * The Browser helper plays the user's browser: it records each authorize URL and follows it on a
 * thread of its own. The SignIn fixture captures standard error and deletes the home's session for
 * the platform, so each login starts signed out. Tests check the PKCE code flow, refusals by
 * category, the time-out, logout revocation, and the file's place and mode. Other tests call the
 * session namespace directly: one entry per address, concurrent writers, folder permissions and
 * unreadable files. Small units close the file: the PKCE challenge, random tokens, query parsing,
 * the loopback listener and the BROWSER variable.
 */
#include "tarvo_api/auth/auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/fake_platform.hpp"
#include "files/files.hpp"
#include "files/private_folder.hpp"
#include "http/http.hpp"
#include "support/own_children.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"
#include "support/unprivileged.hpp"
#include "tarvo_api/auth/loopback.hpp"
#include "tarvo_api/auth/session.hpp"
#include "term/terminal.hpp"

namespace {

using namespace std::chrono_literals;
using Json = tarvo_fakes::FakePlatform::Json;
using tarvo_api::auth::auth::AuthError;
using tarvo_api::auth::auth::UserSession;
namespace session = tarvo_api::auth::session;

// The user's browser: opens the address on a thread of its own, as a real one
// would, and follows the redirects back to the listener.
class Browser {
public:
    // Joins every visit thread, so none outlives the fixture. SignIn declares browser last, so it
    // is destroyed first, while the platform it talks to is still running.
    ~Browser() {
        for (std::thread& visit : m_visits) visit.join();
    }

    // Builds the opener handed to UserSession. It records the URL, starts a visit thread and
    // returns true at once, so login goes on to wait on its listener while the visit runs.
    tarvo_api::auth::auth::BrowserOpener opener(bool stale_tab_first = false) {
        return [this, stale_tab_first](const std::string& url) {
            m_urls.push_back(url);
            m_visits.emplace_back([this, url, stale_tab_first] {
                if (stale_tab_first) {
                    // The authorize URL's query names redirect_uri, the listener's callback
                    // address. Only the text after the first '?' is parsed. With no '?', find
                    // gives npos, npos + 1 wraps to 0, and the whole URL would be parsed.
                    const auto query = tarvo_api::auth::loopback::parse_query(url.substr(url.find('?') + 1));
                    // Calls the callback with a forged code and a state the listener never issued,
                    // and records the status it answers. This happens before the real visit, on
                    // the same thread.
                    m_stale_status =
                        http::send({.url = query.at("redirect_uri") + "?code=forged&state=old", .timeout = 10s}).status;
                }
                // Follows the provider's redirects until the listener's callback gets the real
                // code and state. The reply is ignored here; the outcome of login shows whether it
                // worked.
                http::send({.url = url, .timeout = 10s, .follow_redirects = true});
            });
            return true;
        };
    }

    const std::vector<std::string>& urls() const { return m_urls; }
    // The visit thread writes this before it sends the real request. Login waits for that request,
    // so the value is set once login has returned.
    long stale_status() const { return m_stale_status; }

private:
    // Every URL the opener was asked to open, in order. A successful login adds exactly one.
    std::vector<std::string> m_urls;
    // One thread per opened URL; the destructor joins them all.
    std::vector<std::thread> m_visits;
    long m_stale_status = 0;
};

// Each test gets a started fake platform, a home signed in to it and the OAuth config for its
// address. It also gets captured standard error with empty input, and a Browser.
class SignIn : public testing::Test {
protected:
    // Removes the session the signed-in home holds for this platform. Later loads then show only
    // what login saved.
    SignIn() {
        config = tarvo_api::auth::auth::get_oauth_config(platform.url());
        session::remove(platform.url());
    }

    // One full sign-in with a new UserSession. Any AuthError reaches the caller.
    void login(bool stale_tab_first = false) { UserSession(config, browser.opener(stale_tab_first)).login(); }

    // Returns the AuthError that a login throws. If login succeeds, a test failure is recorded and
    // an empty error is returned, so the caller's checks still run and fail visibly.
    AuthError failed_login() {
        try {
            login();
        } catch (const AuthError& error) {
            return error;
        }
        ADD_FAILURE() << "login succeeded";
        return AuthError("", "");
    }

    tarvo_fakes::FakePlatform platform;
    // Members are built in declaration order. The platform exists before start() runs, and start()
    // runs before the home signs in to the platform's address.
    tarvo_fakes::SignedInHome home{platform.start()};
    tarvo_api::auth::auth::OAuthConfig config;
    std::ostringstream err;
    std::istringstream no_input;
    // Sends the terminal's standard error into err, with no input, for the whole test. The hint
    // that login prints with the URL is read back from err.
    term::Terminal::Redirect capture{term::Terminal::standard_error(), err, no_input, {}};
    Browser browser;
};

TEST_F(SignIn, CodeFlowWithPkceSavesAPrivateSession) {
    login();

    ASSERT_EQ(browser.urls().size(), 1u);
    // The hint is one line: the fixed sentence, then the exact URL the opener received.
    EXPECT_EQ(err.str(), "If your browser does not open, go to this address to log in:\n" + browser.urls()[0] + "\n");
    // The first authorize request the provider saw. Its query must carry a code response type, the
    // client id, S256 PKCE and a loopback callback on any port.
    const auto authorize = platform.calls("oauth.authorize").at(0);
    EXPECT_EQ(authorize.query_value("response_type").value_or(""), "code");
    EXPECT_EQ(authorize.query_value("client_id").value_or(""), "tarvo-cli");
    EXPECT_EQ(authorize.query_value("code_challenge_method").value_or(""), "S256");
    EXPECT_THAT(authorize.query_value("redirect_uri").value_or(""),
                testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+/callback)"));
    // 22 characters is what random_token gives for 16 bytes: ceil(16 × 4 / 3) = 22, by the sizes
    // checked in the Pkce test.
    EXPECT_EQ(authorize.query_value("state").value_or("").size(), 22u);

    // The token exchange must send the same redirect_uri, plus a code_verifier whose S256
    // challenge equals the one sent to authorize. This is how the provider ties the two requests
    // together.
    const Json exchange = platform.calls("oauth.token").at(0).fields;
    EXPECT_EQ(exchange["grant_type"], "authorization_code");
    EXPECT_EQ(exchange["redirect_uri"], authorize.query_value("redirect_uri").value_or(""));
    EXPECT_EQ(tarvo_api::auth::auth::pkce_challenge(exchange["code_verifier"].get<std::string>()),
              authorize.query_value("code_challenge").value_or(""));

    const auto saved = session::load(platform.url());
    ASSERT_TRUE(saved);
    // The saved tokens must be the last ones the platform issued.
    const Json state = platform.state();
    EXPECT_EQ(state["tokens"].back(), saved->access_token);
    EXPECT_EQ(state["refreshTokens"].back(), saved->refresh_token);
    EXPECT_GT(saved->expires_at, 0);
    // The session file may be read and written by its owner only: permission bits 0600.
    struct stat info {};
    ASSERT_EQ(::stat(session::session_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(session::session_file(), home.path() / ".tarvo" / "session.json");
}

TEST_F(SignIn, AStaleTabIsTurnedAwayAndTheSignInGoesOn) {
    login(/*stale_tab_first=*/true);
    // The listener turns the forged callback away with 400 and keeps waiting. Login still
    // completes, and only the real code is exchanged.
    EXPECT_EQ(browser.stale_status(), 400);
    EXPECT_TRUE(session::load(platform.url()));
    EXPECT_EQ(platform.calls("oauth.token").size(), 1u);  // the forged code never reached the provider
}

TEST_F(SignIn, RefusalsHaveTheirCategory) {
    struct Case {
        std::function<void()> arrange;
        std::string category;
        std::string message;
    };
    // Each case has three parts: an arrange step that sets up one refusal on the shared platform,
    // the category login's AuthError must carry, and its exact message.
    const Case cases[] = {
        {[&] {
             // Makes the authorize step answer with an OAuth error. The error_description is added
             // after the fixed prefix of the subject message.
             platform.update([](Json& s) {
                 s["authorize"] = {{"error", "invalid_subject"}, {"error_description", "no seat"}};
             });
         },
         "subject", "This account cannot use Tarvo: no seat"},
        {[&] { platform.update([](Json& s) {
                   s["authorize"] = {{"error", "access_denied"}};
               }); }, "denied",
         "The sign-in was declined in the browser."},
        {[&] { platform.refuse("oauth.token", 400, "account not onboarded", "invalid_subject"); }, "subject",
         "This account cannot use Tarvo: account not onboarded"},
        {[&] { platform.refuse("oauth.token", 500, "database down", "server_error"); }, "provider",
         "The sign-in failed: database down"},
    };
    // The cases run in order on one platform and one fixture. In each case the failed login must
    // leave no session.
    for (const Case& c : cases) {
        c.arrange();
        const AuthError error = failed_login();
        EXPECT_EQ(error.category, c.category);
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_FALSE(session::load(platform.url()));
    }
}

// The opener returns false and opens nothing, so no callback ever comes. The listener's wait ends
// after login_timeout, 200ms here, with category timeout.
TEST_F(SignIn, NoAnswerFromTheBrowserTimesOut) {
    config.login_timeout = 200ms;
    try {
        UserSession(config, [](const std::string&) { return false; }).login();
        FAIL() << "no time-out";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.category, "timeout");
    }
}

// Logout revokes both tokens and deletes the saved session. A second logout with no session sends
// nothing and returns false.
TEST_F(SignIn, LogoutRevokesAndForgets) {
    login();
    const auto saved = *session::load(platform.url());
    EXPECT_TRUE(UserSession(config).logout());
    const auto revocations = platform.calls("oauth.revoke");
    // Two revocations, in order: first the refresh token with its type hint, then the access
    // token.
    ASSERT_EQ(revocations.size(), 2u);
    EXPECT_EQ(revocations[0].fields["token"], saved.refresh_token);
    EXPECT_EQ(revocations[0].fields["token_type_hint"], "refresh_token");
    EXPECT_EQ(revocations[1].fields["token"], saved.access_token);
    EXPECT_FALSE(session::load(platform.url()));
    EXPECT_FALSE(std::filesystem::exists(session::session_file()));
    // After revocation the platform knows no access token.
    EXPECT_EQ(platform.state()["tokens"], Json::array());

    // Nothing to revoke: not confirmed, and nothing sent.
    EXPECT_FALSE(UserSession(config).logout());
    EXPECT_EQ(platform.calls("oauth.revoke").size(), 2u);
}

// Logout deletes the local session even when revocation is refused with 503 or the provider cannot
// be reached. Returning false only reports that the revocation was not confirmed.
TEST_F(SignIn, LogoutWithoutConfirmationStillForgets) {
    login();
    platform.refuse("oauth.revoke", 503, "try later");
    EXPECT_FALSE(UserSession(config).logout());
    EXPECT_FALSE(session::load(platform.url()));

    // The provider cannot be reached at all.
    const tarvo_test::RefusingPort closed;
    const auto unreachable = tarvo_api::auth::auth::get_oauth_config(closed.url());
    // The session for that address is written by hand, since no sign-in there can happen.
    session::save(unreachable.api_url, {.access_token = "a", .refresh_token = "r"});
    EXPECT_FALSE(UserSession(unreachable).logout());
    EXPECT_FALSE(session::load(unreachable.api_url));
}

// Login checks that the session can be saved before it opens the browser. Two cases break that: a
// folder others may write to, and a FIFO where the file should be. In both, login throws, no URL
// is opened and authorize is never called.
TEST_F(SignIn, ASessionThatCouldNotBeSavedNeverOpensTheBrowser) {
    const std::filesystem::path folder = session::session_file().parent_path();
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"a folder others may write to", [&] { ::chmod(folder.c_str(), 0777); },
         [&] { ::chmod(folder.c_str(), 0700); }},
        {"a FIFO for the session file", [&] { ASSERT_EQ(::mkfifo(session::session_file().c_str(), 0600), 0); },
         [&] { std::filesystem::remove(session::session_file()); }},
    };
    // Undo runs straight after the failed login, so the next case and the final login start with a
    // usable folder, whatever the later expectations find.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_ANY_THROW(login()) << c.what;
        c.undo();
        EXPECT_THAT(browser.urls(), testing::IsEmpty()) << c.what;
        EXPECT_THAT(platform.calls("oauth.authorize"), testing::IsEmpty()) << c.what;
    }
    login();  // once the folder is fixed, the sign-in goes through
    EXPECT_TRUE(session::load(platform.url()));
}

TEST(Sessions, ConcurrentSignInsAndSignOutsLoseNothing) {
    tarvo_fakes::FakePlatform platform;
    const tarvo_fakes::SignedInHome home(platform);
    // Eight threads, each with its own address, all writing the one shared session file.
    constexpr int k_runs = 8;
    const auto address = [](int run) { return "https://" + std::to_string(run) + ".example"; };
    std::vector<std::thread> runs;
    for (int run = 0; run < k_runs; ++run) {
        runs.emplace_back([&, run] {
            for (int round = 0; round < 10; ++round) {
                // Each round saves t0 to t9 in turn, so a write lost to a race shows up as an
                // earlier token or a missing entry.
                session::save(address(run), {.access_token = "t" + std::to_string(round)});
                // A second entry per round, saved and then removed. Its removal must not undo
                // another thread's save in the same file.
                session::save(address(run) + "/gone", {.access_token = "x"});
                session::remove(address(run) + "/gone");
            }
        });
    }
    for (std::thread& run : runs) run.join();
    for (int run = 0; run < k_runs; ++run) {
        const auto saved = session::load(address(run));
        ASSERT_TRUE(saved) << address(run);
        EXPECT_EQ(saved->access_token, "t9");
        EXPECT_FALSE(session::load(address(run) + "/gone")) << address(run);
    }
    EXPECT_TRUE(session::load(platform.url()));  // the session that was there before
}

// Save creates a missing folder with mode 0700. Once the folder is opened up to everyone, save and
// remove refuse it, while reads still work.
TEST(Sessions, TheFolderIsMadePrivateAndAnOpenOneIsRefused) {
    tarvo_fakes::FakePlatform platform;
    const tarvo_fakes::SignedInHome home(platform);
    const std::filesystem::path folder = session::session_file().parent_path();
    // The folder is removed, so save must create it itself.
    std::filesystem::remove_all(folder);
    // umask 0 means the folder's mode comes from save alone and is not reduced by the process
    // mask. The old mask is put back right after.
    const mode_t saved_mask = ::umask(0);
    session::save("https://a.example", {.access_token = "a"});
    ::umask(saved_mask);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so they must also be clear.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ::chmod(folder.c_str(), 0777);
    // With mode 0777, writes and removals throw UnsafeFolderError. Nothing is written for b, and
    // a's entry stays readable.
    EXPECT_THROW(session::save("https://b.example", {.access_token = "b"}), files::UnsafeFolderError);
    EXPECT_THROW(session::remove("https://a.example"), files::UnsafeFolderError);
    EXPECT_FALSE(session::load("https://b.example"));
    EXPECT_TRUE(session::load("https://a.example"));
    ::chmod(folder.c_str(), 0700);
}

// One file holds one entry per address. Removing an entry reports whether it existed. Removing the
// last entry deletes the file. A damaged file reads as no session.
TEST(Sessions, OnePerAddressInAPrivateFile) {
    tarvo_fakes::FakePlatform platform;
    const tarvo_fakes::SignedInHome home(platform);
    // Drops the home's own session, so the file ends up holding only a and b.
    session::remove(platform.url());
    session::save("https://a.example", {.access_token = "a1", .refresh_token = "ra", .expires_at = 5});
    session::save("https://b.example", {.access_token = "b1"});
    EXPECT_EQ(session::load("https://a.example")->refresh_token, "ra");
    EXPECT_EQ(session::load("https://a.example")->expires_at, 5);
    EXPECT_EQ(session::load("https://b.example")->access_token, "b1");
    EXPECT_FALSE(session::load("https://c.example"));

    // The first removal finds a's entry and returns true; the second finds none and returns false.
    EXPECT_TRUE(session::remove("https://a.example"));
    EXPECT_FALSE(session::remove("https://a.example"));
    EXPECT_TRUE(std::filesystem::exists(session::session_file()));
    EXPECT_TRUE(session::remove("https://b.example"));
    // Removing the last entry deletes the file itself.
    EXPECT_FALSE(std::filesystem::exists(session::session_file()));

    // Invalid JSON reads as no session, and the next save replaces the damaged file.
    files::write_atomically(session::session_file(), "{ damaged");
    EXPECT_FALSE(session::load("https://a.example"));
    session::save("https://a.example", {.access_token = "a2"});
    EXPECT_EQ(session::load("https://a.example")->access_token, "a2");
}

// A session file that is there but cannot be read is never taken for none:
// every use of it ends in the sentence that names it, and the sessions it
// holds stay as they are. Taken as "nobody": root is refused nothing.
TEST(Sessions, AFileThatCannotBeReadIsNeverTakenForNone) {
    namespace fs = std::filesystem;
    tarvo_fakes::FakePlatform platform;
    const tarvo_fakes::SignedInHome home(platform);
    const fs::path file = session::session_file();
    const fs::path folder = file.parent_path();
    session::save("https://a.example", {.access_token = "a"});
    session::save("https://b.example", {.access_token = "b"});
    // The file's bytes before any case. They are compared at the end of each case to show that no
    // refused step changed them.
    const std::string both = files::read_file(file);
    // The refusal for a file the user cannot read, such as one owned by root.
    const std::string not_read_by_you =
        "The file " + file.string() +
        " cannot be read by you (permission denied), as it may belong to another user; give yourself read access to "
        "it or remove it, then try again.";
    struct Case {
        const char* what;
        bool of_another_user;
        std::function<void()> arrange;  // after the home is given to nobody
        std::string refusal;
        std::string locked_refusal;  // of the steps that take the lock first
    };
    // Case one takes every permission off the folder. Reads fail at the folder, and the steps that
    // lock first fail when they try to create file.lock. Case two gives the file to root, so every
    // step gets the same read refusal.
    const Case cases[] = {
        {"a folder the user may not look in", false, [&] { fs::permissions(folder, fs::perms::none); },
         "The file " + file.string() + " cannot be read, as you may not look in " + folder.string() +
             "; give yourself access to that folder, then try again.",
         "The lock file " + file.string() + ".lock cannot be made, as you may not write in " + folder.string() +
             "; give yourself write access to that folder, then try again."},
        {"root's own file (sudo -E tarvo login)", true, [&] { ASSERT_EQ(::lchown(file.c_str(), 0, 0), 0); },
         not_read_by_you, not_read_by_you},
    };
    for (const Case& c : cases) {
        if (c.of_another_user) TARVO_REQUIRE_ANOTHER_USER();
        // The home becomes rwx for its owner and execute-only for others, so the folder can be
        // reached through it without being listed.
        fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        tarvo_test::give_to_nobody(folder);
        c.arrange();
        // Each step runs as nobody. load, load, check_savable and remove give the read refusal.
        // save and renew_once give the lock refusal, as they take the lock first. Loading c, which
        // has no entry, still fails and is not reported as "no session".
        const auto errors = tarvo_test::errors_as_nobody({
            [] { session::load("https://a.example"); },
            [] { session::load("https://c.example"); },
            [] { session::check_savable(); },
            [] { session::save("https://a.example", {.access_token = "a2"}); },
            [] { session::remove("https://a.example"); },
            [] { session::renew_once("https://a.example", {.access_token = "a"}, [] { return session::Session{}; }); },
        });
        EXPECT_EQ(errors, (std::vector<std::string>{c.refusal, c.refusal, c.refusal, c.locked_refusal, c.refusal,
                                                    c.locked_refusal}))
            << c.what;
        // Opens the folder again so the file can be read and compared with both.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(files::read_file(file), both) << c.what;
    }
}

TEST(Pkce, WorkedExampleOfTheStandard) {
    // A known verifier and challenge pair for the S256 method.
    EXPECT_EQ(tarvo_api::auth::auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string a = tarvo_api::auth::auth::random_token(32);
    // The sizes match URL-safe base64 without padding: 32 bytes make 43 characters, 1 byte makes
    // 2, and 2 bytes make 3.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two calls must differ, or a state or verifier could repeat.
    EXPECT_NE(a, tarvo_api::auth::auth::random_token(32));
    EXPECT_EQ(tarvo_api::auth::auth::random_token(1).size(), 2u);
    EXPECT_EQ(tarvo_api::auth::auth::random_token(2).size(), 3u);
}

TEST(Loopback, QueriesAreDecoded) {
    using tarvo_api::auth::loopback::parse_query;
    // %2F decodes to '/' and '+' to a space. The empty pair between && is skipped. A key with no
    // '=' and a key ending in '=' both get an empty value.
    EXPECT_EQ(parse_query("code=a%2Fb&state=x+y&&flag&empty="),
              (tarvo_api::auth::loopback::Params{{"code", "a/b"}, {"state", "x y"}, {"flag", ""}, {"empty", ""}}));
    // Escapes that are not valid are kept as they are, not dropped.
    EXPECT_EQ(parse_query("bad=%zz%4"), (tarvo_api::auth::loopback::Params{{"bad", "%zz%4"}}));
}

// The listener answers other paths with 404 and a POST to the callback with 400. Neither ends the
// wait; only a GET to /callback with the expected state does.
TEST(Loopback, OtherPathsAndMethodsAreTurnedAway) {
    tarvo_api::auth::loopback::Listener listener;
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
    long favicon = 0, post = 0;
    std::thread visitor([&] {
        favicon = http::send({.url = base + "/favicon.ico", .timeout = 5s}).status;
        post = http::send({.method = "POST", .url = base + "/callback?state=s&code=c", .timeout = 5s}).status;
        http::send({.url = base + "/callback?state=s&code=c", .timeout = 5s});
    });
    // Blocks until a callback with state "s" arrives. The favicon and POST requests come first and
    // must not end it.
    const auto params = listener.wait("s", 10s);
    visitor.join();
    EXPECT_EQ(favicon, 404);
    EXPECT_EQ(post, 400);
    EXPECT_EQ(params.at("code"), "c");
}

TEST(Loopback, CtrlCEndsTheWait) {
    tarvo_api::auth::loopback::Listener listener;
    // Asks for an interrupt after 100ms, well inside the 10s wait, so only the interrupt can end
    // the wait that early.
    std::thread presser([] {
        std::this_thread::sleep_for(100ms);
        exits::request_interrupt();
    });
    EXPECT_THROW(listener.wait("s", 10s), exits::Interrupted);
    presser.join();
    // Clears the interrupt, so later tests in this process do not see it.
    exits::clear_interrupt();
}

// BROWSER holds a list of commands split by ':'. The first is not found, so the script is tried
// next. %s is replaced by the URL as one argument, with no shell, so the $(...) in it is passed on
// as plain text.
TEST(Browser, CommandsFromTheEnvironmentWithoutAShell) {
    // The opened browser runs on detached; it must not outlive the test.
    const tarvo_test::ReapsNewChildren reaper;
    tarvo_test::TempDir dir;
    const auto script = dir.path() / "browse";
    const auto record = dir.path() / "args";
    // The script writes its arguments to a temporary file and then moves it into place, so the
    // record appears only once it is complete.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".tmp'\nmv '"
                          << record.string() << ".tmp' '" << record.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string url = "https://example.test/authorize?a=1&b=$(touch /tmp/x);c";

    tarvo_test::ScopedEnv env{{"BROWSER", "tarvo-no-such-browser:" + script.string() + " --new-tab %s"}};
    EXPECT_TRUE(tarvo_api::auth::auth::open_browser(url));
    // Polls for up to 5 seconds (500 × 10ms) for the browser, which runs detached, to write its
    // record.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(files::read_file(record), "--new-tab\n" + url + "\n");

    // When no command in BROWSER can be run, open_browser returns false.
    env.set("BROWSER", "tarvo-no-such-browser");
    EXPECT_FALSE(tarvo_api::auth::auth::open_browser(url));
}

}  // namespace
