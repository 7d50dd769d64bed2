#pragma once

// A simulator whose steps the test can hold: a held step waits until the test
// lets it go, so a client's short time-out runs out, or a Ctrl-C lands, while
// the step is under way, however late the machine runs the sim or the client.
// Header only: the unit tests link the simulator server, the helpers' library does not.
//
//   tarvo_test::ServedHeldSim served;
//   served.gate().hold();
//   EXPECT_THROW(client->step(action, 1s), client::SimTimeoutError);
//   served.gate().release();

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "reference_sim/reference_sim.hpp"
#include "tarvo_core/networking/sim/server.hpp"

namespace tarvo_test {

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
    explicit ServedHeldSim(const reference_sim::Json& defaults = reference_sim::Json::object())
        : m_sim(defaults), m_server(m_sim, "127.0.0.1", 0) {
        m_server.start();
    }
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

}  // namespace tarvo_test
