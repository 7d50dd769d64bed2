#pragma once

// The redirect listener of a browser sign-in: a one-purpose HTTP server on
// 127.0.0.1 that waits for the provider to send the browser back with the
// authorization code.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "files/files.hpp"

namespace tarvo_api::auth::loopback {

using Params = std::map<std::string, std::string>;

class Listener {
public:
    // Listens on a free port of 127.0.0.1.
    Listener();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/callback"
    std::string redirect_uri() const;

    // The query of the first GET /callback whose `state` is `state`. Requests
    // for other paths, or with another state (a stale tab, another program),
    // are answered and otherwise ignored. Throws AuthError (category
    // "timeout") when none comes in time, exits::Interrupted on Ctrl-C.
    Params wait(std::string_view state, std::chrono::milliseconds timeout);

private:
    files::UniqueFd m_fd;
    int m_port = 0;
};

// Splits "a=1&b=x%20y" into its decoded names and values ('+' is a blank).
Params parse_query(std::string_view query);

}  // namespace tarvo_api::auth::loopback
