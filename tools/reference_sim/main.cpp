// The reference simulator as a program: serves on --host and --port (else
// TARVO_SIM_HOST and TARVO_SIM_PORT) until SIGTERM or Ctrl-C. Settings in
// TARVO_SIM_ENV_INIT are the defaults of every client's init.
// --ignore-sigterm makes it a simulator that only SIGKILL stops, and
// --exit-after-steps N one whose process ends (status 3) in its N-th step,
// without answering it (for tests).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "reference_sim/reference_sim.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace {

extern "C" void on_stop_signal(int) { exits::request_interrupt(); }

// The reference simulator that dies in a given step.
class ExitingSim : public reference_sim::ReferenceSim {
public:
    ExitingSim(const pytext::ordered_json& defaults, long exit_in_step)
        : ReferenceSim(defaults), m_exit_in_step(exit_in_step) {}

    tarvo_core::networking::sim::StepResult step(const pytext::ordered_json& action) override {
        if (m_exit_in_step > 0 && ++m_steps_taken >= m_exit_in_step) std::_Exit(3);
        return ReferenceSim::step(action);
    }

private:
    long m_exit_in_step;
    long m_steps_taken = 0;
};

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = env_or("TARVO_SIM_HOST", "0.0.0.0");
    std::string port = env_or("TARVO_SIM_PORT", "1337");
    bool ignore_sigterm = false;
    long exit_in_step = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--host" && i + 1 < argc)
            host = argv[++i];
        else if (arg == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (arg == "--ignore-sigterm")
            ignore_sigterm = true;
        else if (arg == "--exit-after-steps" && i + 1 < argc)
            exit_in_step = std::stol(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--host HOST] [--port PORT] [--ignore-sigterm] [--exit-after-steps N]\n",
                         argv[0]);
            return 2;
        }
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    if (ignore_sigterm)
        std::signal(SIGTERM, SIG_IGN);
    else
        sigaction(SIGTERM, &action, nullptr);

    try {
        ExitingSim sim(pytext::ordered_json::parse(env_or("TARVO_SIM_ENV_INIT", "{}")), exit_in_step);
        tarvo_core::networking::sim::server::SimServer server(sim, host, std::stoi(port));
        server.start();
        std::printf("Reference sim serving on %s\n", server.address().c_str());
        std::fflush(stdout);
        server.wait();
    } catch (const exits::Interrupted&) {
        std::printf("Reference sim stopped\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Reference sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
