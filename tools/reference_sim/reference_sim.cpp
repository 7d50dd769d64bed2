/*
 * Runs a one-dimensional point-mass simulator behind the simulator interface. Settings are
 * layered: base values, then constructor defaults, then each init's env_init. reset places the
 * mass at start with zero velocity. Each step applies a clamped force and brake over a fixed time
 * step and rewards closeness to target. The episode ends on rest near target, on leaving the
 * track, or at max_steps, and reset must come before the first step and after each ending.
 */
#include "reference_sim/reference_sim.hpp"

#include <cmath>
#include <thread>

namespace reference_sim {
namespace {

constexpr double k_dt = 0.1;
constexpr double k_track = 10.0;
constexpr double k_close = 0.05;

Json base_settings() { return Json{{"start", 0.0}, {"target", 1.0}, {"max_steps", 200}, {"step_delay_ms", 0}}; }

// Settings over the base ones; unknown keys are kept for the caller to see.
Json merged(Json into, const Json& with) {
    if (!with.is_object()) throw tarvo_core::networking::sim::SimRequestError("env_init must be a JSON object");
    for (const auto& [key, value] : with.items()) into[key] = value;
    // All four keys already exist from base_settings, so this fails only when an override replaces
    // one with a non-number such as a string or null.
    for (const char* key : {"start", "target", "max_steps", "step_delay_ms"})
        if (!into[key].is_number())
            throw tarvo_core::networking::sim::SimRequestError(std::string("env_init's ") + key + " must be a number");
    return into;
}

// A NaN input maps to low, so a NaN force becomes -1 and a NaN brake becomes 0.
double clamp(double x, double low, double high) { return std::isnan(x) ? low : std::min(high, std::max(low, x)); }

}  // namespace

ReferenceSim::ReferenceSim(const Json& defaults)
    : m_defaults(merged(base_settings(), defaults)), m_settings(m_defaults) {}

void ReferenceSim::init(const Caller& caller, const Json& env_init) {
    m_settings = merged(m_defaults, env_init);
    m_caller = caller;
    m_running = false;
}

Json ReferenceSim::sensor_space() const {
    return Json{{"type", "box"},
                {"shape", {3}},
                {"low", {-k_track, nullptr, -k_track}},
                {"high", {k_track, nullptr, k_track}},
                {"dtype", "float64"}};
}

Json ReferenceSim::action_space() const {
    return Json{{"type", "box"}, {"shape", {2}}, {"low", {-1.0, 0.0}}, {"high", {1.0, 1.0}}, {"dtype", "float64"}};
}

std::optional<Json> ReferenceSim::mappings() const {
    const auto named = [](std::initializer_list<const char*> names) {
        Json out = Json::array();
        int i = 0;
        for (const char* name : names)
            out.push_back({{"name", std::string("[").append(std::to_string(i++)).append("]")}, {"name_mapped", name}});
        return out;
    };
    return Json{{"sensor_space", {{"space", sensor_space()}, {"mappings", named({"position", "velocity", "target"})}}},
                {"action_space", {{"space", action_space()}, {"mappings", named({"force", "brake"})}}}};
}

Json ReferenceSim::observation() const {
    return Json::array({m_position, m_velocity, m_settings["target"].get<double>()});
}

std::pair<Json, Json> ReferenceSim::reset(const Json&) {
    m_position = m_settings["start"].get<double>();
    m_velocity = 0;
    m_steps = 0;
    m_running = true;
    return {observation(), Json{{"steps", 0}}};
}

StepResult ReferenceSim::step(const Json& action) {
    const auto delay = m_settings["step_delay_ms"].get<double>();
    // The delay is applied before any checks, so even a step that is then rejected takes that
    // long.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
    if (!m_running) throw tarvo_core::networking::sim::SimRequestError("step before reset: reset the sim first");
    if (!action.is_array() || action.size() != 2 || !action[0].is_number() || !action[1].is_number())
        throw tarvo_core::networking::sim::SimRequestError("the action must be a list of two numbers [force, brake]");
    const double force = clamp(action[0].get<double>(), -1, 1);
    const double brake = clamp(action[1].get<double>(), 0, 1);
    // Braking scales the old velocity by 1 to 0.5 before force is added. From rest with force 1
    // and no brake, velocity becomes 0.1 and position 0.01.
    m_velocity = m_velocity * (1 - 0.5 * brake) + force * k_dt;
    m_position += m_velocity * k_dt;
    ++m_steps;
    const double target = m_settings["target"].get<double>();
    StepResult result;
    // Terminated means within 0.05 of target while moving slower than 0.05, or beyond 10 from zero
    // in either direction.
    result.terminated =
        (std::abs(m_position - target) < k_close && std::abs(m_velocity) < k_close) || std::abs(m_position) > k_track;
    // max_steps is read as a double, so 2.5 ends the episode at step 3. A terminating step is
    // never also truncated.
    result.truncated = !result.terminated && m_steps >= m_settings["max_steps"].get<double>();
    result.reward = -std::abs(m_position - target);
    result.observation = observation();
    result.info = Json{{"steps", m_steps}};
    // Clearing m_running makes later steps throw until the next reset.
    if (result.terminated || result.truncated) m_running = false;
    return result;
}

void ReferenceSim::close() { m_running = false; }

}  // namespace reference_sim
