/*
 * Trains a linear policy for an orchestration by random search against a simulator reached through
 * the simulator client. read_settings checks the configuration, and start_simulator yields a
 * RunningSim that the Trainer keeps in m_sim across _train calls; that simulator is started in
 * process or as a container, or is only an address. read_actions turns the simulator's action
 * space into output counts and bounds. Each cycle perturbs a copy of the best Policy, runs one
 * episode and keeps the copy when its reward is strictly higher. It then stores the best policy in
 * the orchestration and writes the whole orchestration to checkpoint.json.
 */
#include "tarvo_train/trainer.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "process/shown_line.hpp"
#include "pytext/json.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/networking/network_util.hpp"
#include "tarvo_core/networking/sim/client.hpp"
#include "tarvo_core/networking/sim/project.hpp"
#include "tarvo_core/networking/sim/server.hpp"
#include "tarvo_core/networking/sim/sim_server_util.hpp"

namespace tarvo_train::trainer {
namespace {

namespace sim = tarvo_core::networking::sim;
namespace docker = tarvo_core::containers::docker;
using tarvo_core::orchestration::SimulatorSource;

constexpr const char* k_logger_name = "tarvo_train.trainer";
// Lines of a started simulator's output kept, each as a screen shows it, to explain why it did not serve.
constexpr std::size_t k_tail_lines = 20;
constexpr auto k_call_timeout = std::chrono::seconds(60);

tarvo_core::logging::logger::Logger logger() { return tarvo_core::logging::logger::get_logger(k_logger_name); }

// Defaults of the trainer configuration; read_settings overwrites only the members it finds. The
// seed is drawn from std::random_device whenever a Settings is built, so an unseeded training
// differs on each run.
struct Settings {
    std::filesystem::path working_directory = ".";
    std::uint64_t seed = std::random_device{}();
    double noise = 0.5;
    long long max_episode_steps = 1000;
    double start_timeout = 60;
};

// Rejects non-numbers, zero, negatives, NaN (the negated comparison is true for NaN) and
// infinities; noise relies on this, since std::normal_distribution needs a spread above 0.
double positive_number(const Json& value, const char* member) {
    if (!value.is_number() || !(value.get<double>() > 0) || !std::isfinite(value.get<double>()))
        throw TrainingError(std::string("The trainer's \"") + member + "\" must be a number above 0");
    return value.get<double>();
}

Settings read_settings(const Json& config) {
    Settings settings;
    if (config.is_null()) return settings;
    if (!config.is_object()) throw TrainingError("The trainer configuration must be a JSON object");
    if (config.contains("active_working_directory")) {
        const Json& folder = config["active_working_directory"];
        if (!folder.is_string() || folder.get_ref<const std::string&>().empty())
            throw TrainingError("The trainer's \"active_working_directory\" must be a folder's path");
        settings.working_directory = files::expand_user(folder.get<std::string>());
    }
    if (config.contains("seed")) {
        if (!config["seed"].is_number_integer()) throw TrainingError("The trainer's \"seed\" must be a whole number");
        // A negative seed is cast to its unsigned 64-bit pattern: -1 becomes 18446744073709551615.
        settings.seed = static_cast<std::uint64_t>(config["seed"].get<std::int64_t>());
    }
    if (config.contains("noise")) settings.noise = positive_number(config["noise"], "noise");
    if (config.contains("max_episode_steps")) {
        const Json& steps = config["max_episode_steps"];
        if (!steps.is_number_integer() || steps.get<std::int64_t>() < 1)
            throw TrainingError("The trainer's \"max_episode_steps\" must be a whole number of at least 1");
        settings.max_episode_steps = steps.get<std::int64_t>();
    }
    if (config.contains("start_timeout"))
        settings.start_timeout = positive_number(config["start_timeout"], "start_timeout");
    return settings;
}

// The numbers of an observation, in order: lists and mappings flattened,
// booleans as 0 and 1, anything else (null, text, a non-finite number) as 0.
void flatten(const Json& value, std::vector<double>& out) {
    // Containers are walked in their iteration order, so a mapping's values count and its keys are
    // dropped. Example: {"a": [1, true], "b": null} gives 1, 1, 0.
    if (value.is_array() || value.is_object()) {
        for (const Json& item : value) flatten(item, out);
    } else if (value.is_boolean()) {
        out.push_back(value.get<bool>() ? 1.0 : 0.0);
    } else if (value.is_number() && std::isfinite(value.get<double>())) {
        out.push_back(value.get<double>());
    } else {
        out.push_back(0.0);
    }
}

std::vector<double> features(const Json& observation) {
    std::vector<double> out;
    flatten(observation, out);
    return out;
}

// The actions the policy can take: a box (one output per element, clipped
// to its bounds) or a discrete space (one output per choice, the largest wins).
struct Actions {
    bool discrete = false;
    std::vector<std::int64_t> shape;  // box
    std::vector<double> low, high;    // box, flattened
    std::int64_t n = 0, start = 0;    // discrete

    // Box example: shape [2, 3] gives 6 outputs; an empty shape gives 1, for a single scalar
    // action.
    std::size_t outputs() const {
        if (discrete) return static_cast<std::size_t>(n);
        std::size_t size = 1;
        for (const std::int64_t d : shape) size *= static_cast<std::size_t>(d);
        return size;
    }
};

// The leaves of nested lists in order; a leaf that is not a number is unbounded.
void bound_leaves(const Json& value, double unbounded, std::vector<double>& out) {
    if (value.is_array()) {
        for (const Json& item : value) bound_leaves(item, unbounded, out);
    } else {
        // A null or text leaf means no bound, infinite in the given direction.
        out.push_back(value.is_number() ? value.get<double>() : unbounded);
    }
}

// One bound per output: a list's leaves in order, or a single value for every output.
std::vector<double> bounds(const Json& value, std::size_t size, double unbounded) {
    std::vector<double> flat;
    bound_leaves(value, unbounded, flat);
    // Pads with the number itself when value is one number, else with unbounded; a longer list is
    // cut. Example with size 3: low 0 gives 0, 0, 0; low [0, 1] gives 0, 1, -inf; null gives -inf
    // three times.
    flat.resize(size, value.is_number() ? value.get<double>() : unbounded);
    return flat;
}

Actions read_actions(const Json& space) {
    const std::string type = space.is_object() ? space.value("type", "") : "";
    Actions actions;
    if (type == "discrete" && space.contains("n") && space["n"].is_number_integer() &&
        space["n"].get<long long>() > 0) {
        actions.discrete = true;
        actions.n = space["n"].get<std::int64_t>();
        if (space.contains("start") && space["start"].is_number_integer())
            actions.start = space["start"].get<std::int64_t>();
        return actions;
    }
    if (type == "box" && space.contains("shape")) {
        const Json& shape = space["shape"];
        // A single number as shape is read as one dimension, so 3 and [3] are the same; an empty
        // list leaves the shape empty, which makes a scalar action.
        for (const Json& d : shape.is_array() ? shape : Json::array({shape})) {
            if (!d.is_number_integer() || d.get<long long>() < 1)
                throw TrainingError("The simulator's action space has a shape the trainer cannot read: " +
                                    pytext::json_dumps(shape));
            actions.shape.push_back(d.get<std::int64_t>());
        }
        const double inf = std::numeric_limits<double>::infinity();
        actions.low = bounds(space.value("low", Json()), actions.outputs(), -inf);
        actions.high = bounds(space.value("high", Json()), actions.outputs(), inf);
        return actions;
    }
    throw TrainingError("The trainer learns box and discrete action spaces; the simulator's is " +
                        pytext::json_dumps(space));
}

// A linear policy: outputs = weights · observation + bias.
struct Policy {
    std::size_t inputs = 0, outputs = 0;
    // Row o starts at o*(inputs+1) and ends with its bias; with 3 inputs, output 1's weights are
    // params[4..6] and its bias is params[7].
    std::vector<double> params;  // outputs rows of inputs weights and one bias each

    // All parameters start at zero, so an untrained policy outputs 0 everywhere and picks start in
    // a discrete space.
    Policy(std::size_t in, std::size_t out) : inputs(in), outputs(out), params(out * (in + 1), 0.0) {}

    std::vector<double> apply(const std::vector<double>& x) const {
        std::vector<double> y(outputs, 0.0);
        for (std::size_t o = 0; o < outputs; ++o) {
            const double* row = &params[o * (inputs + 1)];
            double sum = row[inputs];
            // An observation shorter than inputs leaves the remaining weights unused; extra
            // entries are ignored.
            for (std::size_t i = 0; i < inputs && i < x.size(); ++i) sum += row[i] * x[i];
            y[o] = sum;
        }
        return y;
    }

    Json to_json() const {
        Json weights = Json::array(), bias = Json::array();
        for (std::size_t o = 0; o < outputs; ++o) {
            Json row = Json::array();
            for (std::size_t i = 0; i < inputs; ++i) row.push_back(params[o * (inputs + 1) + i]);
            weights.push_back(row);
            bias.push_back(params[o * (inputs + 1) + inputs]);
        }
        return Json{{"kind", "linear"}, {"inputs", inputs}, {"outputs", outputs}, {"weights", weights}, {"bias", bias}};
    }

    // The policy of an earlier training when it fits these sizes.
    static std::optional<Policy> from_json(const Json& value, std::size_t in, std::size_t out) {
        if (!value.is_object() || value.value("kind", "") != "linear" || !value.contains("weights") ||
            !value.contains("bias"))
            return std::nullopt;
        const Json& weights = value["weights"];
        const Json& bias = value["bias"];
        // Any size mismatch, for example when the observation or action sizes differ from those
        // the policy was saved with, makes the caller start from zeros.
        if (!weights.is_array() || !bias.is_array() || weights.size() != out || bias.size() != out) return std::nullopt;
        Policy policy(in, out);
        for (std::size_t o = 0; o < out; ++o) {
            if (!weights[o].is_array() || weights[o].size() != in || !bias[o].is_number()) return std::nullopt;
            for (std::size_t i = 0; i < in; ++i) {
                if (!weights[o][i].is_number()) return std::nullopt;
                policy.params[o * (in + 1) + i] = weights[o][i].get<double>();
            }
            policy.params[o * (in + 1) + in] = bias[o].get<double>();
        }
        return policy;
    }
};

// Lays the flat values out row-major into nested lists of shape from dimension dim on; at advances
// through flat across the recursion. Example: shape [2, 3] and 1..6 give [[1, 2, 3], [4, 5, 6]].
Json nest(const std::vector<double>& flat, const std::vector<std::int64_t>& shape, std::size_t dim, std::size_t& at) {
    Json out = Json::array();
    for (std::int64_t i = 0; i < shape[dim]; ++i)
        out.push_back(dim + 1 == shape.size() ? Json(flat[at++]) : nest(flat, shape, dim + 1, at));
    return out;
}

Json action_of(const Actions& actions, const std::vector<double>& y) {
    // std::max_element returns the first of equal maxima, so ties go to the lower index: outputs
    // [0.2, 0.9, 0.9] with start 1 give action 2.
    if (actions.discrete)
        return actions.start + static_cast<std::int64_t>(std::max_element(y.begin(), y.end()) - y.begin());
    std::vector<double> clipped(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) clipped[i] = std::clamp(y[i], actions.low[i], actions.high[i]);
    if (actions.shape.empty()) return clipped.at(0);
    std::size_t at = 0;
    return nest(clipped, actions.shape, 0, at);
}

struct Episode {
    double reward = 0;
    long long steps = 0;
};

Episode run_episode(sim::client::SimClient& client, const Actions& actions, const Policy& policy, long long max_steps) {
    Episode episode;
    Json observation = client.reset().first;
    while (episode.steps < max_steps) {
        const sim::StepResult result = client.step(action_of(actions, policy.apply(features(observation))));
        // A non-finite reward adds nothing, so one NaN or infinity cannot decide which policy
        // wins.
        episode.reward += std::isfinite(result.reward) ? result.reward : 0.0;
        ++episode.steps;
        observation = result.observation;
        if (result.terminated || result.truncated) break;
    }
    return episode;
}

}  // namespace

// A simulator the trainer reaches: one it started (a process or a
// container), stopped once by stop(), or one that was running already.
struct Trainer::RunningSim {
    // Declared before the process: its output reader writes here until it is joined.
    std::mutex output_lock;
    // The last k_tail_lines lines of the started process, oldest first, filled by its output
    // callback.
    std::deque<std::string> output;
    std::string address;
    std::unique_ptr<sim::project::SimProcess> process;
    std::optional<std::string> container;

    // Stops what still runs: a start that failed or was interrupted, a
    // trainer that goes without _close(), what a failed stop() left.
    ~RunningSim();

    void stop() {
        if (process) {
            // Moving the pointer out first means a throwing stop still leaves process empty, so
            // neither the destructor nor another stop() tries again; the container's id is cleared
            // before docker::stop for the same reason.
            const std::unique_ptr<sim::project::SimProcess> ending = std::move(process);
            ending->stop();
        }
        if (container) {
            const std::string id = *container;
            container.reset();
            docker::stop(id);
        }
    }

    std::string tail() {
        const std::lock_guard guard(output_lock);
        std::string text;
        // Each line is prefixed with a newline so the text can be appended straight to an error
        // message; no output gives an empty string.
        for (const std::string& line : output) text += "\n" + line;
        return text;
    }
};

namespace {

std::unique_ptr<Trainer::RunningSim> start_simulator(const Orchestration& orchestration, const Settings& settings) {
    auto running = std::make_unique<Trainer::RunningSim>();
    const SimulatorSource& source = orchestration.simulator();
    // Stays empty except for a project, where it reports that the process has ended.
    sim::sim_server_util::GiveUp give_up;
    switch (source.kind) {
        case SimulatorSource::Kind::address:
            // Returned at once: nothing is started, and check_serving is not run for an address.
            running->address = source.value;
            return running;
        case SimulatorSource::Kind::project: {
            const int port = tarvo_core::networking::network_util::get_free_port();
            running->address = "127.0.0.1:" + std::to_string(port);
            // A raw pointer, not running itself: the unique_ptr is later moved to the caller, but
            // the RunningSim it points to, with its output_lock and output, stays where it is.
            Trainer::RunningSim* sink = running.get();
            running->process = sim::server::make_in_process(
                source.project_folder(), "127.0.0.1", port, Json::object(), [sink](const process::Line& line) {
                    const std::lock_guard guard(sink->output_lock);
                    sink->output.push_back(process::shown_line(line.text, line.cut));
                    if (sink->output.size() > k_tail_lines) sink->output.pop_front();
                });
            // Gives the exit status once the process has ended, and nothing while it runs;
            // check_serving receives it along with the timeout.
            give_up = [sink]() -> std::optional<std::string> {
                if (const auto status = sink->process->returncode())
                    return "its process ended with exit status " + std::to_string(*status);
                return std::nullopt;
            };
            logger().info("Started the simulator project " + source.value + " on " + running->address);
            break;
        }
        case SimulatorSource::Kind::image: {
            // From here running owns the container, so the throw below still stops it when running
            // is destroyed.
            running->container = docker::sim_start(source.value, false, false);
            const Json info = docker::get_info_container(*running->container);
            if (!info.contains("moniker") || !info["moniker"].is_string())
                throw TrainingError("The simulator container of " + source.value + " publishes no port");
            running->address = info["moniker"].get<std::string>();
            logger().info("Started the simulator image " + source.value + " at " + running->address);
            break;
        }
    }
    try {
        sim::sim_server_util::check_serving(running->address, settings.start_timeout, give_up);
    } catch (const sim::sim_server_util::NotServingError& error) {
        // The output is read before stopping and appended to the message, so the error shows what
        // the simulator printed.
        const std::string tail = running->tail();
        running->stop();
        throw TrainingError(std::string("The simulator did not start: ") + error.what() + tail);
    }
    return running;
}

}  // namespace

Trainer::Trainer(Json config) : m_config(std::move(config)) {}

Trainer::RunningSim::~RunningSim() {
    if (!process && !container) return;
    // The stop must get through after Ctrl-C; the request is put back for the caller.
    const exits::InterruptSetAside set_aside;
    try {
        stop();
    } catch (const std::exception& error) {
        logger().warning(std::string("Could not stop the simulator: ") + error.what());
    } catch (...) {
        // A second Ctrl-C while stopping: the first one still ends the command.
    }
}

// Defined here, where RunningSim is complete, because destroying the unique_ptr m_sim needs its
// full type; that destruction runs ~RunningSim.
Trainer::~Trainer() = default;

void Trainer::_close() {
    if (!m_sim) return;
    // m_sim is emptied before stopping, so a second _close() returns at once, and if stop()
    // throws, the moved RunningSim is still destroyed here.
    const std::unique_ptr<RunningSim> sim = std::move(m_sim);
    sim->stop();
}

void Trainer::_train(Orchestration& orchestration, long long train_cycles) {
    // Settings are read on every call, before any simulator starts, so a bad configuration fails
    // before anything runs.
    const Settings settings = read_settings(m_config);
    if (train_cycles < 0) throw TrainingError("The number of training cycles cannot be negative");
    // The simulator started by the first call is reused by later calls; its source and
    // start_timeout are not looked at again.
    if (!m_sim) m_sim = start_simulator(orchestration, settings);

    sim::client::Options options{.run_id = "train-" + orchestration.name(),
                                 .sim_id = orchestration.simulator().value,
                                 .env_id = "0",
                                 .address = m_sim->address,
                                 .env_init = orchestration.env_init(),
                                 .default_timeout = k_call_timeout};
    sim::client::SimClient client(std::move(options));
    // Client init and one reset happen before any cycle, even with 0 cycles; this reset only
    // measures the observation's length.
    client.init();
    const Actions actions = read_actions(client.action_space());
    const std::size_t inputs = features(client.reset().first).size();

    Policy best = Policy::from_json(orchestration.policy(), inputs, actions.outputs())
                      .value_or(Policy(inputs, actions.outputs()));
    // Starting at minus infinity means cycle 1 is always kept, since episode rewards are finite
    // sums; the reward stored with an earlier policy is not used.
    double best_reward = -std::numeric_limits<double>::infinity();
    std::mt19937_64 rng(settings.seed);
    std::normal_distribution<double> noise(0.0, settings.noise);
    const std::filesystem::path checkpoint = settings.working_directory / "checkpoint.json";

    for (long long cycle = 1; cycle <= train_cycles; ++cycle) {
        Policy candidate = best;
        // Cycle 1 runs the starting policy unchanged to measure it; later cycles add an
        // independent normal draw of spread noise to every weight and bias, and only a strictly
        // higher reward replaces the best.
        if (cycle > 1)
            for (double& param : candidate.params) param += noise(rng);
        const Episode episode = run_episode(client, actions, candidate, settings.max_episode_steps);
        if (episode.reward > best_reward) {
            best = candidate;
            best_reward = episode.reward;
        }
        Json policy = best.to_json();
        policy["cycles"] = cycle;
        policy["best_reward"] = best_reward;
        orchestration.set_policy(policy);
        // Written every cycle as the whole orchestration, so an interrupted training leaves the
        // state of its last completed cycle.
        files::write_atomically(checkpoint, pytext::json_dumps(orchestration.to_json()) + "\n");
        logger().info("Cycle " + std::to_string(cycle) + "/" + std::to_string(train_cycles) + ": episode reward " +
                      pytext::fixed(episode.reward, 4) + " in " + std::to_string(episode.steps) + " steps, best " +
                      pytext::fixed(best_reward, 4));
    }
}

}  // namespace tarvo_train::trainer
