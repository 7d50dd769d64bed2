/*
 * Serves a sim project locally. run chooses the path (the option wins over the positional
 * argument), parses the port and the --env-init JSON, and then _run builds a project server and
 * blocks in start until serving ends. A guard object stops the server on every way out of _run.
 * Interrupts and other standard exceptions raised while serving are logged rather than passed on,
 * so the command ends normally.
 */
#include <charconv>
#include <exception>
#include <memory>
#include <stdexcept>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

namespace server = tarvo_core::networking::sim::server;

// Stops the server once however serving ended.
struct StopOnExit {
    server::ProjectServer& server;
    ~StopOnExit() { server.stop(); }
};

}  // namespace

void run(const RunArgs& args) {
    const std::string& path = args.path_option ? *args.path_option : args.path;
    const int port = _port(args.port);
    const Json env_init = _env_init(args.env_init);
    _run(path, args.host, port, env_init);
}

int _port(const std::string& text) {
    // Text that int_text does not accept is refused with the same message that Python's int()
    // gives.
    const std::optional<std::string> digits = pytext::int_text(text);
    if (!digits) throw std::invalid_argument("invalid literal for int() with base 10: " + pytext::repr(text));
    long long value = -1;
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    // A parse error, trailing characters or a value outside 0–65535 all fail; e.g. "70000" parses
    // but is refused, while "0" is accepted.
    if (error != std::errc() || end != digits->data() + digits->size() || value < 0 || value > 65535)
        throw std::out_of_range("port must be 0-65535, not " + text);
    return static_cast<int>(value);
}

Json _env_init(const std::string& text) {
    try {
        return pytext::json_loads(text);
    } catch (const std::exception& error) {  // a parse error, or nesting beyond the reader's bounds
        throw std::invalid_argument("--env-init is not valid JSON (" + pytext::json_error_text(error) + ")");
    }
}

void _run(const std::filesystem::path& path, const std::string& host, int port, const Json& env_init) {
    const auto logger = tarvo_core::logging::logger::get_logger(k_logger_name);
    const std::unique_ptr<server::ProjectServer> sim_server = server::make_from_sim_path(path, host, port, env_init);
    // The guard is declared before start, so its destructor calls stop whether start returns,
    // throws or is interrupted.
    const StopOnExit stop{*sim_server};
    try {
        sim_server->start();
    } catch (const exits::Interrupted&) {
        // Answered here: the server stops and the run ends well.
        exits::clear_interrupt();
        logger.info("KeyboardInterrupt, Gracefully stopping the server");
    } catch (const std::exception& error) {
        logger.info(std::string("Unknown error: ") + error.what() + ", Gracefully stopping the server");
    }
}

}  // namespace tarvo_cli::cli::sim_commands
