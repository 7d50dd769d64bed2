/*
 * Adds login and logout to the root application. Each builds an OAuth configuration from the API
 * address and drives a user session; login goes through the browser. Login turns an auth error
 * into a plain failure, and logout reports whether revocation was confirmed.
 */
#include "tarvo_cli/cli/root/auth.hpp"

#include "exits/exits.hpp"
#include "tarvo_api/auth/auth.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_core/settings.hpp"
#include "term/console.hpp"

namespace tarvo_cli::cli::auth_commands {
namespace {

// The platform's web address, where accounts are made.
constexpr const char* k_web_address = "https://app.tarvo.dev";

// Plain lines, like the command-line framework's echo: no markup, no colour.
void echo(const std::string& line) { term::Console().print(line, {.markup = false, .soft_wrap = true}); }

}  // namespace

// The login help ends with the web address where accounts are made.
void register_commands(CLI::App& cli) {
    cli.add_subcommand("login", std::string("Login to the Tarvo SDK\n\nIf you do not have an account yet, you can "
                                            "create one on ") +
                                    k_web_address)
        ->callback(login);
    cli.add_subcommand("logout", "Logout of the Tarvo SDK, revoking the session `tarvo login` saved")->callback(logout);
}

// The entries call their _async twins, which hold the work.
void login() { login_async(); }

void login_async() {
    namespace auth = tarvo_api::auth::auth;
    const auth::OAuthConfig config = auth::get_oauth_config(tarvo_core::settings::URL_API());
    echo("Opening your browser for Tarvo CLI login...");
    try {
        auth::UserSession(config).login();
    } catch (const auth::AuthError& error) {
        // The failure carries the error's text without markup; a subject error also gets a note
        // pointing to the onboarding page.
        exits::Failure failure{error.what(), exits::Channel::plain};
        if (error.category == "subject") {
            failure.notes.push_back("Open " + config.onboarding_url +
                                    " to check your account, then retry `tarvo login`.");
        }
        throw failure;
    }
    echo("Successfully logged in");
}

void logout() { logout_async(); }

void logout_async() {
    namespace auth = tarvo_api::auth::auth;
    const auth::OAuthConfig config = auth::get_oauth_config(tarvo_core::settings::URL_API());
    const bool revoked = auth::UserSession(config).logout();
    echo("Logged out");
    // Logged out prints either way; a false result from logout adds that revocation is
    // unconfirmed.
    if (!revoked) echo("Local credentials removed; provider revocation could not be confirmed.");
}

}  // namespace tarvo_cli::cli::auth_commands
