#pragma once

namespace CLI {
class App;
}

namespace tarvo_cli::cli::auth_commands {

// Adds `login` and `logout` to the root application.
void register_commands(CLI::App& cli);

// `tarvo login`: signs in through the browser and keeps the session.
void login();
void login_async();

// `tarvo logout`: revokes and forgets the session.
void logout();
void logout_async();

}  // namespace tarvo_cli::cli::auth_commands
