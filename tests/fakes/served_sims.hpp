#pragma once

// Reference simulators for tests: the C++ one served in this process on an
// ephemeral port, also with steps the test can hold, and simulator project
// folders made on the fly.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "reference_sim/reference_sim.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace tarvo_test {

// The reference simulator served on 127.0.0.1 for the life of the object.
class ServedReferenceSim {
public:
    explicit ServedReferenceSim(reference_sim::Json defaults = reference_sim::Json::object(), int port = 0)
        : m_sim(std::move(defaults)), m_server(m_sim, "127.0.0.1", port) {
        m_server.start();
    }

    std::string address() const { return m_server.address(); }
    reference_sim::ReferenceSim& sim() { return m_sim; }
    tarvo_core::networking::sim::server::SimServer& server() { return m_server; }

private:
    reference_sim::ReferenceSim m_sim;
    tarvo_core::networking::sim::server::SimServer m_server;
};

// Where a simulator's step waits while the test holds it.
class StepGate {
public:
    // Steps that come from now on wait at the gate.
    void hold() {
        const std::lock_guard guard(m_lock);
        m_holding = true;
    }
    // Lets the steps through, those waiting and those to come.
    void release() {
        {
            const std::lock_guard guard(m_lock);
            m_holding = false;
        }
        m_changed.notify_all();
    }
    // Whether a step has come to the gate while it held, waiting up to a minute for one.
    bool wait_for_a_step() {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::minutes(1), [this] { return m_held_one; });
    }
    // What a step does first: waits for as long as the gate holds.
    void pass() {
        std::unique_lock guard(m_lock);
        if (!m_holding) return;
        m_held_one = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_holding; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_held_one = false;
};

// The reference simulator served on 127.0.0.1 for the life of the object,
// its steps at a gate. The gate lets go before the server stops, since a stop
// waits for the step under way.
class ServedHeldSim {
public:
    ServedHeldSim() : m_sim(reference_sim::Json::object()), m_server(m_sim, "127.0.0.1", 0) { m_server.start(); }
    ~ServedHeldSim() { m_sim.gate.release(); }
    ServedHeldSim(const ServedHeldSim&) = delete;
    ServedHeldSim& operator=(const ServedHeldSim&) = delete;

    std::string address() const { return m_server.address(); }
    StepGate& gate() { return m_sim.gate; }

private:
    struct Sim : reference_sim::ReferenceSim {
        using ReferenceSim::ReferenceSim;
        tarvo_core::networking::sim::StepResult step(const reference_sim::Json& action) override {
            gate.pass();
            return ReferenceSim::step(action);
        }
        StepGate gate;
    };

    Sim m_sim;
    tarvo_core::networking::sim::server::SimServer m_server;
};

// A project folder whose pyproject.toml holds `toml` as written.
class SimProjectDir {
public:
    explicit SimProjectDir(const std::string& toml) { std::ofstream(m_dir.path() / "pyproject.toml") << toml; }

    // A project served by `argv` (each item quoted as a TOML text).
    static SimProjectDir serving(const std::vector<std::string>& argv) {
        std::string list;
        for (const std::string& arg : argv) {
            if (!list.empty()) list += ", ";
            list += "'''" + arg + "'''";
        }
        return SimProjectDir("[tool.tarvo]\nserve = [" + list + "]\n");
    }

    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

}  // namespace tarvo_test
