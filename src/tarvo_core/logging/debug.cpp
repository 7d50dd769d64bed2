/*
 * Collects the name-value facts that a debug report prints: versions, compiler, kernel,
 * distribution, HTTP library, settings and whether a session is saved. Each machine and library
 * helper falls back to text such as "unknown" or "not available (...)" instead of failing, so a
 * missing file or library does not end the report.
 */
#include "tarvo_core/logging/debug.hpp"

#include <sys/utsname.h>

#include <fstream>

#include "http/http.hpp"
#include "tarvo_api/auth/session.hpp"
#include "tarvo_core/paths.hpp"
#include "tarvo_core/settings.hpp"

#ifndef TARVO_VERSION
#error "TARVO_VERSION comes from the build (the CMake project version, which the whole core layer sees)"
#endif

namespace tarvo_core::logging::debug {
namespace {

std::string machine() {
    utsname name{};
    // A failing uname gives "unknown"; otherwise the result is system name, release and hardware
    // joined by spaces.
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

// PRETTY_NAME of os-release, without its quotes.
std::string distribution() {
    // A missing or unreadable file ends the loop at once and gives "unknown", as does a file
    // without PRETTY_NAME.
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". A value that opens with a quote loses its first and
        // last characters, so "\"Foo Linux\"" becomes Foo Linux.
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "unknown";
}

// `tarvo debug` is what users run when requests fail, so a missing libcurl is
// one of its facts rather than the end of it.
std::string http_library() {
    try {
        return http::library_version();
    } catch (const http::Error& error) {
        return std::string("not available (") + error.what() + ")";
    }
}

}  // namespace

// Both version functions return the same build macro.
std::string get_tarvo_cli_version() { return TARVO_VERSION; }

std::string get_tarvo_core_version() { return TARVO_VERSION; }

// The compiler's own version text, or the language standard value when the compiler is neither
// Clang nor GCC.
std::string get_runtime_version() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "C++ " + std::to_string(__cplusplus);
#endif
}

std::vector<std::pair<std::string, std::string>> get_debug_info() {
    // Read once, so the shown URL and the session lookup use the same value; only the redacted
    // form is displayed.
    const std::string api_url = settings::URL_API();
    return {
        {"tarvo_cli version", get_tarvo_cli_version()},
        {"tarvo_core version", get_tarvo_core_version()},
        {"Compiler", get_runtime_version()},
        {"Platform", machine()},
        {"Distribution", distribution()},
        {"HTTP library", http_library()},
        {"URL_API", http::redact(api_url)},
        {"TARVO_ENV", settings::TARVO_ENV()},
        {"TARVO_LOG_LEVEL", settings::log_level()},
        {"Tarvo folder", paths::tarvo_home().string()},
        {"Signed in", tarvo_api::auth::session::load(api_url) ? "yes" : "no"},
    };
}

}  // namespace tarvo_core::logging::debug
