#pragma once

// Browser sign-in to the platform: the OAuth 2.0 authorization code flow with
// PKCE (S256) and a redirect to a listener on 127.0.0.1, the saved session,
// its refresh and its revocation. Tokens are never printed or logged.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tarvo_api/auth/session.hpp"

namespace tarvo_api::auth::auth {

// Where the platform signs users in; derived from the platform address, so
// reading it needs no request.
struct OAuthConfig {
    std::string api_url;
    std::string authorization_url;
    std::string token_url;
    std::string revocation_url;
    std::string onboarding_url;  // where a user checks their account
    std::string client_id = "tarvo-cli";
    std::string scope = "openid offline_access";
    std::chrono::milliseconds login_timeout = std::chrono::minutes(5);
};

OAuthConfig get_oauth_config(std::string_view api_url);

// A sign-in that did not succeed. The text is for the user; `category` says
// why: "subject" (the account may not use tarvo), "denied" (refused in the
// browser), "timeout", "network", "session" (no session, or it expired),
// "provider" (any other refusal of the identity provider).
class AuthError : public std::runtime_error {
public:
    AuthError(const std::string& message, std::string category_)
        : std::runtime_error(message), category(std::move(category_)) {}

    std::string category;
};

// Opens an address in the user's browser; false when no browser could be started.
using BrowserOpener = std::function<bool(const std::string& url)>;

// $BROWSER (a ':'-separated list of commands; "%s" stands for the address,
// else it is added last), else xdg-open. Started without a shell and left running.
bool open_browser(const std::string& url);

class UserSession {
public:
    explicit UserSession(OAuthConfig config, BrowserOpener opener = open_browser);

    // Signs in through the browser and saves the session. The address is also
    // printed on standard error, for a machine without a browser.
    void login();

    // Forgets the saved session, then asks the provider to revoke its tokens;
    // true when the provider confirmed. The local session is gone either way.
    bool logout();

private:
    OAuthConfig m_config;
    BrowserOpener m_open;
};

// Trades the session's refresh token for new tokens and saves them; when
// another run has done so meanwhile, its tokens (session::renew_once).
// AuthError "session" when the provider refuses or the user signed out.
session::Session refresh(const OAuthConfig& config, const session::Session& expired);

// The S256 code challenge of a PKCE code verifier (RFC 7636).
std::string pkce_challenge(std::string_view verifier);

// `bytes` random bytes as unpadded base64url text.
std::string random_token(std::size_t bytes);

// The message of every expired or missing session.
inline constexpr const char* k_session_expired = "Your session has expired. Run `tarvo login` again.";
inline constexpr const char* k_not_logged_in = "You are not logged in. Run `tarvo login` first.";

}  // namespace tarvo_api::auth::auth
