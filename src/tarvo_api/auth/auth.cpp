/*
 * Signs a user in through OAuth's authorization-code flow with PKCE, signs out by revoking tokens,
 * and renews an expired session. login draws a verifier and a state from the kernel, opens a
 * loopback listener for the redirect, prints and opens the sign-in address, waits for the code,
 * trades it at the token endpoint and saves the result. Token replies from login and from refresh
 * are both read by read_tokens, which turns the provider's OAuth error body into an AuthError with
 * a category callers can tell apart. Every request goes through post_form, which turns transport
 * failures into AuthError as well.
 */
#include "tarvo_api/auth/auth.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "digest/digest.hpp"
#include "http/http.hpp"
#include "process/process.hpp"
#include "pytext/json.hpp"
#include "tarvo_api/auth/loopback.hpp"
#include "term/console.hpp"

namespace tarvo_api::auth::auth {
namespace {

using Json = pytext::ordered_json;

// Time limits per request: for trading a code or refresh token, and for revoking one.
constexpr auto k_token_timeout = std::chrono::seconds(30);
constexpr auto k_revoke_timeout = std::chrono::seconds(15);

// Base64 with the URL-safe alphabet and no padding. Each full three bytes give four characters, a
// trailing one byte gives two and a trailing two give three, so 32 bytes give 43 characters and 16
// give 22.
std::string base64url(const unsigned char* data, std::size_t size) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for sizes under 2.
    for (; i + 2 < size; i += 3) {
        // The bytes are unsigned char, promoted to int before shifting, so a 24-bit group fits
        // without sign trouble.
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        for (int shift : {18, 12, 6, 0}) out += k_alphabet[(v >> shift) & 63];
    }
    if (size - i == 1) {
        const unsigned v = data[i] << 16;
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        for (int shift : {18, 12, 6}) out += k_alphabet[(v >> shift) & 63];
    }
    return out;
}

// The provider's refusal, as the user should read it.
AuthError refusal(const std::string& error, const std::string& description) {
    // Three kinds of refusal: an account not allowed, a sign-in declined in the browser, and any
    // other provider error, which shows the description when there is one and the bare error code
    // otherwise.
    if (error == "invalid_subject") {
        return AuthError(
            description.empty() ? "This account cannot use Tarvo." : "This account cannot use Tarvo: " + description,
            "subject");
    }
    if (error == "access_denied") return AuthError("The sign-in was declined in the browser.", "denied");
    return AuthError("The sign-in failed: " + (description.empty() ? error : description), "provider");
}

http::Response post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                         std::chrono::milliseconds timeout) {
    http::Request request{
        .method = "POST", .url = url, .headers = {{"Accept", "application/json"}}, .timeout = timeout};
    // The fields go as a URL-encoded form body, as the token and revocation endpoints take them.
    request.set_urlencoded(fields);
    try {
        return http::send(request);
    } catch (const http::TransportError& error) {
        // A network failure becomes AuthError with category "network", so callers handle a single
        // exception type.
        throw AuthError(std::string("Could not reach the sign-in service: ") + error.what(), "network");
    }
}

// An absent or non-string member reads as empty, which the callers treat as missing.
std::string member_text(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads a token reply; a refusal carries the OAuth error body.
session::Session read_tokens(const http::Response& reply, const std::string& previous_refresh) {
    Json body;
    // A body that is not JSON, or not a JSON object, becomes an empty object, so a failed reply
    // still reaches the status check below.
    try {
        body = reply.json();
    } catch (const http::InvalidJson&) {
        body = Json::object();
    }
    if (!body.is_object()) body = Json::object();
    if (!reply.ok()) {
        const std::string error = member_text(body, "error");
        // Without an OAuth error member the HTTP status is named instead: a 502 with no JSON body
        // reads "The sign-in failed: HTTP 502".
        throw refusal(error.empty() ? "HTTP " + std::to_string(reply.status) : error,
                      member_text(body, "error_description"));
    }
    session::Session out{.access_token = member_text(body, "access_token"),
                         .refresh_token = member_text(body, "refresh_token")};
    if (out.access_token.empty()) throw AuthError("The sign-in service sent an unexpected reply.", "provider");
    // A refresh reply may leave out the refresh token; the one just used is kept then. At login
    // `previous_refresh` is empty.
    if (out.refresh_token.empty()) out.refresh_token = previous_refresh;
    // expires_in is optional; without a number there, expires_at keeps Session's initial value.
    if (const auto expires = body.find("expires_in"); expires != body.end() && expires->is_number()) {
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const auto beyond = [&] {
            return AuthError(
                "The sign-in service sent a token lifetime tarvo cannot hold (expires_in " + expires->dump() + ").",
                "provider");
        };
        long long lifetime = 0;
        try {
            // An out_of_range from pytext::to_int is reported as a lifetime that cannot be held.
            lifetime = pytext::to_int(*expires);
        } catch (const std::out_of_range&) {
            throw beyond();
        }
        // expires_at is now plus the lifetime in seconds: now 1000 and expires_in 3600 give 4600;
        // a sum that does not fit throws instead of wrapping.
        if (__builtin_add_overflow(now, lifetime, &out.expires_at)) throw beyond();
    }
    return out;
}

// Splits one BROWSER command at spaces and tabs, dropping empty words; quotes mean nothing here,
// so a quoted name with a space gives two words.
std::vector<std::string> words(std::string_view command) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : command) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace

OAuthConfig get_oauth_config(std::string_view api_url) {
    const std::string base(api_url);
    return {.api_url = base,
            .authorization_url = base + "/oauth/authorize",
            .token_url = base + "/oauth/token",
            .revocation_url = base + "/oauth/revoke",
            .onboarding_url = base + "/onboarding"};
}

// Draws `bytes` random bytes and returns them base64url-encoded; 32 bytes give 43 characters.
std::string random_token(std::size_t bytes) {
    // The kernel's generator: it blocks only until seeded, at boot.
    std::vector<unsigned char> buffer(bytes);
    for (std::size_t filled = 0; filled < buffer.size();) {
        // getrandom may fill fewer bytes than asked or be cut by a signal; the loop goes on from
        // `filled`.
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 would loop forever, so it counts as failure along with any other error.
        if (n <= 0) throw std::runtime_error("no random numbers for the sign-in");
        filled += static_cast<std::size_t>(n);
    }
    return base64url(buffer.data(), buffer.size());
}

// PKCE's S256 challenge: SHA-256 of the verifier's text, base64url-encoded without padding, 43
// characters.
std::string pkce_challenge(std::string_view verifier) {
    digest::Hasher sha256(digest::Algorithm::sha256);
    sha256.update(verifier);
    const std::string hash = sha256.bytes();
    return base64url(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
}

bool open_browser(const std::string& url) {
    std::vector<std::vector<std::string>> commands;
    const char* browser = std::getenv("BROWSER");
    // BROWSER holds commands separated by ':', tried in order; "%s" in a word becomes the address,
    // and a command without it gets the address as its last argument, so "a:b --new" gives "a URL"
    // and "b --new URL".
    if (browser != nullptr && *browser != '\0') {
        std::string_view rest = browser;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            std::vector<std::string> argv = words(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            // Empty pieces, as in "a::b", are skipped.
            if (argv.empty()) continue;
            bool placed = false;
            for (std::string& word : argv) {
                if (const std::size_t at = word.find("%s"); at != std::string::npos) {
                    word.replace(at, 2, url);
                    placed = true;
                }
            }
            if (!placed) argv.push_back(url);
            commands.push_back(std::move(argv));
        }
    } else {
        commands.push_back({"xdg-open", url});
    }
    for (const auto& argv : commands) {
        // A command not found is skipped before any spawn, so the next one is tried.
        if (!process::find_executable(argv.front())) continue;
        try {
            process::Child child(
                {.argv = argv, .stdout_mode = process::Output::discard, .stderr_mode = process::Output::discard});
            // Detached with its output discarded, so login goes on without waiting for the browser
            // and nothing it prints reaches the terminal.
            child.detach();
            return true;
        } catch (const process::SpawnError&) {
        }
    }
    // False only when no command could be started; a browser started that fails later still counts
    // as opened.
    return false;
}

UserSession::UserSession(OAuthConfig config, BrowserOpener opener)
    : m_config(std::move(config)), m_open(std::move(opener)) {}

void UserSession::login() {
    // Before the browser opens: a sign-in that could not be saved would be lost.
    session::check_savable();
    // 32 bytes give a 43-character verifier, within PKCE's bounds of 43 to 128; the state is 16
    // bytes.
    const std::string verifier = random_token(32);
    const std::string state = random_token(16);
    // The listener exists before the address is built, because its redirect_uri goes into the
    // address and must be sent again, the same, with the code.
    loopback::Listener listener;
    const std::string address =
        http::with_query(m_config.authorization_url, {{"response_type", "code"},
                                                      {"client_id", m_config.client_id},
                                                      {"redirect_uri", listener.redirect_uri()},
                                                      {"scope", m_config.scope},
                                                      {"state", state},
                                                      {"code_challenge", pkce_challenge(verifier)},
                                                      {"code_challenge_method", "S256"}});
    const term::Console err(term::Stream::err);
    // Printed before the browser is opened, so the user has the address even when opening fails;
    // markup off keeps the address's characters from being read as markup.
    err.print("If your browser does not open, go to this address to log in:\n" + address,
              {.markup = false, .soft_wrap = true});
    // The opener's result is not checked: the printed address already covers a browser that did
    // not open.
    m_open(address);

    const loopback::Params answer = listener.wait(state, m_config.login_timeout);
    // An error in the redirect is the provider's refusal and wins over any code that came with it.
    if (const auto error = answer.find("error"); error != answer.end()) {
        const auto description = answer.find("error_description");
        throw refusal(error->second, description == answer.end() ? std::string() : description->second);
    }
    const auto code = answer.find("code");
    if (code == answer.end() || code->second.empty()) {
        throw AuthError("The sign-in did not return an authorization code.", "provider");
    }
    // The same redirect_uri and the verifier tie this trade to the sign-in that began above.
    const http::Response reply = post_form(m_config.token_url,
                                           {{"grant_type", "authorization_code"},
                                            {"code", code->second},
                                            {"redirect_uri", listener.redirect_uri()},
                                            {"client_id", m_config.client_id},
                                            {"code_verifier", verifier}},
                                           k_token_timeout);
    // There is no earlier refresh token at login, so a reply without one saves an empty refresh
    // token.
    session::save(m_config.api_url, read_tokens(reply, {}));
}

bool UserSession::logout() {
    // Loaded before removal so that its tokens can still be revoked.
    const std::optional<session::Session> saved = session::load(m_config.api_url);
    // Local credentials go first, so nothing below can leave them behind.
    session::remove(m_config.api_url);
    if (!saved) return false;
    bool confirmed = true;
    // The refresh token is revoked first, since it could obtain new access tokens.
    const std::pair<const std::string*, const char*> tokens[] = {{&saved->refresh_token, "refresh_token"},
                                                                 {&saved->access_token, "access_token"}};
    for (const auto& [token, hint] : tokens) {
        if (token->empty()) continue;
        try {
            const http::Response reply = post_form(
                m_config.revocation_url,
                {{"token", *token}, {"token_type_hint", hint}, {"client_id", m_config.client_id}}, k_revoke_timeout);
            // Only a 200 confirms; any other status or an unreachable service makes the result
            // false, but each token is still tried.
            confirmed = confirmed && reply.status == 200;
        } catch (const AuthError&) {
            confirmed = false;
        }
    }
    // True only when a session was saved and each non-empty token's revocation was answered with
    // 200.
    return confirmed;
}

session::Session refresh(const OAuthConfig& config, const session::Session& expired) {
    // Without a refresh token the session cannot be renewed and counts as expired.
    if (expired.refresh_token.empty()) throw AuthError(k_session_expired, "session");
    // A refresh token is spent once: a run that finds it spent meanwhile takes the tokens it was traded for.
    const std::optional<session::Session> current = session::renew_once(config.api_url, expired, [&] {
        const http::Response reply = post_form(config.token_url,
                                               {{"grant_type", "refresh_token"},
                                                {"refresh_token", expired.refresh_token},
                                                {"client_id", config.client_id}},
                                               k_token_timeout);
        // 400 and 401 mean the refresh token is no longer accepted, so the user must sign in
        // again; any other reply goes through read_tokens.
        if (reply.status == 400 || reply.status == 401) throw AuthError(k_session_expired, "session");
        return read_tokens(reply, expired.refresh_token);
    });
    // Nothing from renew_once is treated as an expired session.
    if (!current) throw AuthError(k_session_expired, "session");
    return *current;
}

}  // namespace tarvo_api::auth::auth
