/*
 * Validates a served simulator by driving one client through the protocol calls in order,
 * recording for each call its issues, whether it is blocking, and what it gave. Checks::run wraps
 * every call: it turns client and space errors into issues, asks the Gone callback whether the
 * simulator ended, and after a failed blocking check or an ended simulator records the later
 * checks as not called. The spaces parsed by the early checks are shared with the reset, step and
 * rollout checks, which test observations and sampled actions against them. The outcome fails when
 * any blocking check has issues.
 */
#include "tarvo_core/networking/sim/validator.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "exits/interrupt.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_core/networking/serializer_json.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/projects/space_util.hpp"

namespace tarvo_core::networking::sim::validator {
namespace {

using tarvo_core::projects::space_util::Space;
using tarvo_core::projects::space_util::SpaceError;

// Samples drawn to see that a space holds its own values.
constexpr int k_space_samples = 10;
// Actions the simulator is asked to draw.
constexpr unsigned k_sim_samples = 5;
// Enough of a value to recognise it in an issue.
constexpr std::size_t k_value_shown = 200;
// Bad observations of a rollout listed before the rest are only counted.
constexpr std::size_t k_rollout_issues_listed = 5;
// Steps between two progress notes of a rollout.
constexpr long long k_progress_every = 50;
// How long a failed call waits to learn that the simulator ended.
constexpr auto k_gone_grace = std::chrono::milliseconds(500);

// Long values are cut to their first 200 characters and marked with "...".
std::string shown(const Json& value) {
    std::string text = serializer_json::compact(value);
    if (text.size() > k_value_shown) text = text.substr(0, k_value_shown) + "...";
    return text;
}

// What one check found and gave.
struct Found {
    std::vector<std::string> issues;
    // The value the report shows for this check; null when the check gives none.
    Json result = nullptr;
    bool rollout_call_failed = false;  // a call of the rollout failed (its error is an issue)
};

// Issues about an observation, or none when it lies in the sensor space.
std::optional<std::string> observation_issue(const Space& sensors, const Json& observation, std::string_view from) {
    if (sensors.contains(observation)) return std::nullopt;
    return "The observation of " + std::string(from) + " is not in the sensor space: " + shown(observation);
}

// A space description that parses and holds its own samples.
Space checked_space(const Json& description, std::string_view which, Found& found) {
    // Kept as the result before parsing, so the description is reported even when from_json throws
    // a SpaceError that Checks::run turns into an issue.
    found.result = description;
    Space space = Space::from_json(description);
    for (int i = 0; i < k_space_samples; ++i) {
        const Json sample = space.sample();
        // Only the first sample outside the space is reported, and the space is still returned for
        // the later checks.
        if (!space.contains(sample)) {
            found.issues.push_back("The " + std::string(which) + " does not hold its own sample " + shown(sample));
            break;
        }
    }
    return space;
}

class Checks {
public:
    Checks(const Progress& progress, const Gone& gone) : m_progress(progress), m_gone(gone) {}

    // Runs `body` as the check `name`, unless an earlier check stopped the run;
    // `always` runs it even then, as long as the simulator can still answer.
    // True when it found no issue.
    template <class Body>
    bool run(const std::string& name, bool blocking, Body&& body, bool always = false) {
        // Once stopped, a check runs only when it asks to (`always`) and the simulator is not
        // known to have ended; otherwise the stop reason becomes its one issue, which also fails a
        // blocking check in the outcome.
        if (m_stopped && !(always && m_alive)) {
            record(name, {"Not called, " + *m_stopped}, blocking, nullptr);
            return false;
        }
        if (m_progress) m_progress(name);
        Found found;
        bool call_failed = false;
        // Errors other than a failed call or an unreadable space are not caught here and leave
        // check_protocol.
        try {
            body(found);
        } catch (const client::SimError& e) {
            found.issues.emplace_back(e.what());
            call_failed = true;
        } catch (const SpaceError& e) {
            found.issues.push_back(std::string("The space cannot be read: ") + e.what());
        }
        call_failed = call_failed || found.rollout_call_failed;
        if (!found.issues.empty()) {
            // The wait for a reason is spent only when a call failed; a reason marks the simulator
            // as ended, so even `always` checks are skipped from then on.
            if (const auto reason = call_failed ? gone_reason() : std::nullopt; reason && m_alive) {
                found.issues.push_back("The sim stopped answering: " + *reason);
                m_stopped = *reason;
                m_alive = false;
            } else if (blocking && !m_stopped) {
                m_stopped = "`" + name + "` failed";
            }
        }
        const bool passed = found.issues.empty();
        record(name, std::move(found.issues), blocking, std::move(found.result));
        return passed;
    }

    void progress(std::string_view doing) const {
        if (m_progress) m_progress(doing);
    }

    Outcome outcome() && {
        // Non-blocking checks with issues are reported without failing the outcome.
        Outcome out{.is_success = true, .issues = std::move(m_issues)};
        for (const auto& [name, check] : out.issues.items())
            if (!check["issues"].empty() && check["is_blocking"].get<bool>()) out.is_success = false;
        return out;
    }

private:
    // A simulator whose call failed because it ended may take a moment to be
    // seen as ended.
    std::optional<std::string> gone_reason() const {
        // Re-asked every 20 ms for up to k_gone_grace: a process that ends 100 ms after the failed
        // call is still noticed.
        if (!m_gone) return std::nullopt;
        const auto until = std::chrono::steady_clock::now() + k_gone_grace;
        for (;;) {
            if (auto reason = m_gone()) return reason;
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            exits::interruptible_sleep(std::chrono::milliseconds(20));
        }
    }

    void record(const std::string& name, std::vector<std::string> issues, bool blocking, Json result) {
        // Keyed by check name, so a name run twice keeps only its last record.
        m_issues[name] = Json{{"issues", std::move(issues)}, {"is_blocking", blocking}, {"result", std::move(result)}};
    }

    // Held by reference, so the callbacks passed in must outlive this object, as they do inside
    // check_protocol.
    const Progress& m_progress;
    const Gone& m_gone;
    Json m_issues = Json::object();
    std::optional<std::string> m_stopped;
    // False once a failed call is traced to the simulator having ended.
    bool m_alive = true;
};

// The steps of training: episodes of reset() and step() with sampled actions.
void rollout(client::SimClient& sim, const Space& sensors, const Space& actions, long long requested,
             const client::Timeout& reset_limit, const client::Timeout& step_limit, const Checks& checks,
             Found& found) {
    // `current` counts the steps of the episode under way; `bad` counts every observation outside
    // the sensor space, listed or not.
    long long steps = 0, episodes = 0, current = 0, bad = 0;
    Json lengths = Json::array();
    const auto note = [&](const std::optional<std::string>& issue) {
        if (!issue) return;
        // The first five bad observations are listed and later ones only counted: eight bad give
        // five issues and, after the loop, "3 more ...".
        if (++bad <= static_cast<long long>(k_rollout_issues_listed)) found.issues.push_back(*issue);
    };
    const auto start = std::chrono::steady_clock::now();
    try {
        ++episodes;
        // `episodes` counts resets, so the first is counted just before it is made.
        note(observation_issue(sensors, sim.reset(reset_limit).first, "reset() of episode 1"));
        while (steps < requested) {
            const StepResult result = sim.step(actions.sample(), step_limit);
            ++steps;
            ++current;
            note(observation_issue(sensors, result.observation, "step " + std::to_string(steps)));
            if (steps % k_progress_every == 0)
                checks.progress("rollout, step " + std::to_string(steps) + " of " + std::to_string(requested));
            if (!(result.terminated || result.truncated)) continue;
            lengths.push_back(current);
            current = 0;
            // No reset follows an episode that ends on the last requested step, and an unfinished
            // last episode is left out of the lengths: 3 steps with an end at step 2 give 2
            // episodes and lengths [2].
            if (steps == requested) break;
            ++episodes;
            note(observation_issue(sensors, sim.reset(reset_limit).first,
                                   "reset() of episode " + std::to_string(episodes)));
        }
    } catch (const client::SimError& e) {
        found.issues.push_back("The rollout stopped after " + std::to_string(steps) + " steps: " + e.what());
        found.rollout_call_failed = true;
    }
    // The duration includes the resets between episodes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bad > static_cast<long long>(k_rollout_issues_listed))
        found.issues.push_back(std::to_string(bad - static_cast<long long>(k_rollout_issues_listed)) +
                               " more observations outside the sensor space");
    found.result = Json{{"steps", steps},
                        {"steps_requested", requested},
                        {"episodes", episodes},
                        {"episode_lengths", std::move(lengths)},
                        {"duration_s", seconds}};
}

}  // namespace

Outcome check_protocol(const std::string& address, const Json& env_init, std::optional<long long> steps,
                       const Progress& progress, const Gone& gone, const Deadlines& deadlines) {
    client::Options options{.run_id = "validate", .sim_id = "validate", .env_id = "validate", .address = address};
    options.env_init = env_init;
    client::SimClient sim(std::move(options));
    std::optional<Space> sensors;
    std::optional<Space> actions;
    Checks checks(progress, gone);
    // Whether init passed decides whether close is still attempted after a later check stopped the
    // run.
    const bool initialised = checks.run("init", true, [&](Found&) { sim.init(deadlines.init); });
    checks.run("sensor_space", true,
               [&](Found& found) { sensors = checked_space(sim.sensor_space(), "sensor space", found); });
    checks.run("action_space", true,
               [&](Found& found) { actions = checked_space(sim.action_space(), "action space", found); });
    // Non-blocking: missing or malformed mappings are reported without stopping the run.
    checks.run("space_mappings", false, [&](Found& found) {
        // A simulator that does not implement get_mappings raises no issue; its spaces are
        // converted here instead.
        try {
            const Json mappings = sim.get_mappings(deadlines.spaces);
            found.result = Json::object();
            for (const char* space : {"sensor_space", "action_space"}) {
                // Each space needs an object entry holding a "mappings" array; anything else
                // records null and one issue for that space.
                const Json entry = mappings.is_object() ? mappings.value(space, Json()) : Json();
                found.result[space] = entry.is_object() ? entry.value("mappings", Json()) : Json();
                if (!found.result[space].is_array())
                    found.issues.push_back("get_mappings gave no list of mappings for the " + std::string(space));
            }
        } catch (const client::SimUnimplementedError&) {
            // A simulator without names of its own: clients name its slots.
            found.result = Json{{"sensor_space", projects::space_util::convert_space_to_json(sim.sensor_space())},
                                {"action_space", projects::space_util::convert_space_to_json(sim.action_space())}};
        }
    });
    checks.run("make", true, [&](Found&) { sim.make(deadlines.make); });
    checks.run("action_space_sample", false, [&](Found& found) {
        for (const Json& action : sim.action_space_sample(k_sim_samples, deadlines.spaces)) {
            // `actions` is set by now: this runs only when the blocking action_space check left no
            // issue, and a space that fails to parse always leaves one.
            if (actions->contains(action)) continue;
            found.issues.push_back("The sim drew an action outside its action space: " + shown(action));
            break;
        }
    });
    checks.run("reset", true, [&](Found& found) {
        const auto [observation, info] = sim.reset(deadlines.reset);
        if (const auto issue = observation_issue(*sensors, observation, "reset()")) found.issues.push_back(*issue);
        // A null info is accepted as well as a mapping.
        if (!info.is_object() && !info.is_null()) found.issues.push_back("The info of reset() is not a mapping");
    });
    checks.run("step", true, [&](Found& found) {
        const StepResult result = sim.step(actions->sample(), deadlines.step);
        if (const auto issue = observation_issue(*sensors, result.observation, "step()"))
            found.issues.push_back(*issue);
        // NaN and infinities are flagged; any finite reward passes.
        if (!std::isfinite(result.reward))
            found.issues.push_back("The reward of step() is not a finite number: " + pytext::float_str(result.reward));
    });
    // Runs only when steps are asked for; a request of 0 still resets once and takes no step.
    if (steps) {
        checks.run("rollout", true, [&](Found& found) {
            rollout(sim, *sensors, *actions, *steps, deadlines.reset, deadlines.step, checks, found);
        });
    }
    // close still runs after the run stopped, as long as init passed and the simulator is not
    // known to have ended.
    checks.run(
        "close", true, [&](Found&) { sim.close(deadlines.close); }, initialised);
    return std::move(checks).outcome();
}

}  // namespace tarvo_core::networking::sim::validator
