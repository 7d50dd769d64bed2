#pragma once

// The reference simulator: a small, deterministic point mass on a track that
// a force pushes towards a target and a brake slows. Tests and benchmarks
// serve it over the simulator protocol.
//
// Sensors [position, velocity, target]; actions [force in -1..1, brake in 0..1].
// An episode ends when the mass rests at the target (terminated), leaves the
// track (terminated), or after max_steps steps (truncated).
//
// Settings (env_init), all optional: "start" (0.0), "target" (1.0),
// "max_steps" (200), "step_delay_ms" (0: how long each step takes, for
// time-out tests).

#include "tarvo_core/networking/sim/simulator.hpp"

namespace reference_sim {

using tarvo_core::networking::sim::Caller;
using tarvo_core::networking::sim::Json;
using tarvo_core::networking::sim::StepResult;

class ReferenceSim : public tarvo_core::networking::sim::Simulator {
public:
    // `defaults` are settings that every init() starts from.
    explicit ReferenceSim(const Json& defaults = Json::object());

    void init(const Caller& caller, const Json& env_init) override;
    Json sensor_space() const override;
    Json action_space() const override;
    std::pair<Json, Json> reset(const Json& options) override;
    StepResult step(const Json& action) override;
    void close() override;
    std::optional<Json> mappings() const override;

    // The settings in force.
    const Json& settings() const { return m_settings; }
    // The caller of the last init().
    const Caller& caller() const { return m_caller; }

private:
    Json observation() const;

    Json m_defaults;
    Json m_settings;
    Caller m_caller;
    bool m_running = false;
    double m_position = 0;
    double m_velocity = 0;
    int m_steps = 0;
};

}  // namespace reference_sim
