// The browser of the sign-in tests: opens the address it is given and follows
// the redirects like a user who approves, without a window. With
// TARVO_FAKE_BROWSER_LOG set, it appends each address it was given to that file.

#include <cstdlib>
#include <fstream>

#include "http/http.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (const char* log = std::getenv("TARVO_FAKE_BROWSER_LOG"); log != nullptr)
        std::ofstream(log, std::ios::app) << argv[1] << "\n";
    try {
        const http::Response page =
            http::send({.url = argv[1], .timeout = std::chrono::seconds(30), .follow_redirects = true});
        return page.ok() ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}
