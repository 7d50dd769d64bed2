/*
 * Builds the sim command group on CLI11. cli() makes the group and runs the declare functions in
 * turn, each registering one command. Each binds the command's options to a heap-held struct and
 * sets a callback that, once parsing succeeds, turns that raw text into the command's Args struct
 * and calls the entry. Numbers are kept as text while parsing and converted in the callback by
 * bounded or whole_number. Options that must tell "not given" from "given" keep their Option
 * pointer for the callback to check.
 */
#include "tarvo_cli/cli/sim/commands.hpp"

#include <utility>

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"
#include "tarvo_cli/cli/sim/containers.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"

namespace tarvo_cli::cli::sim_commands {
namespace {

// Shared help for the positional path and the --path option that several commands declare side by
// side; the entries decide which one wins.
constexpr std::string_view k_path_help = "Path to the sim (positional argument)";
constexpr std::string_view k_path_option_help = "Path to the sim (option)";
constexpr std::string_view k_ref_help = "Dataset name or uuid";

// A raw string literal, so its line breaks and indentation reach the help text exactly as written.
constexpr std::string_view k_list_help = R"(List all sims under a project

Optional Args:
    local (bool, optional): Whether to list the local sim images on docker. Defaults to False.)";

constexpr std::string_view k_analyze_help = R"(Analyze a data-driven sim against its dataset: roll it out over
episodes and report each sensor's error and how each action moves each
sensor, in the data and in the sim.

The analysis is kept on the compute node and grows: each run adds the
episodes it names, rolls out only those not analyzed yet, and reports
every analyzed episode. The sim's page on the platform shows the same
analysis. Each episode is seeded with its first row; the CSV's true
actions are fed at every step and the sim's own predictions are chained
forward.)";

constexpr std::string_view k_publish_dataset_help =
    "Also make the sim's simulation report against this dataset (name or uuid, staged on the connected compute "
    "node): the sim is run here over the dataset's episodes right away, and the platform writes its report for every "
    "use case using it once it has built the sim";

}  // namespace

// Commands are declared in this order, and the container commands are attached between retrieve
// and train.
std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_validate(*group, validate);
    declare_benchmark(*group, benchmark);
    declare_new(*group, new_);
    declare_run(*group, run);
    declare_publish(*group, publish);
    declare_assign(*group, assign);
    declare_list(*group, list);
    declare_retrieve(*group, retrieve);
    attach_container_commands(*group);  // start, logs, stop, status, info, mappings
    declare_train(*group, train);
    declare_score(*group, score);
    declare_analyze(*group, analyze);
    return group;
}

// The Values struct lives on the heap and is shared with the callback because the options write
// into it during parsing, after this function has returned.
void declare_validate(CLI::App& group, std::function<void(const ValidateArgs& args)> entry) {
    CLI::App& cmd = command(group, "validate", "Validate a sim to see if it is implemented correctly");
    struct Values {
        std::string path, path_option, address, env_init = "{}", log_file, steps;
        // is_docker starts true, so only --no-docker switches validation to a local process.
        bool is_docker = true;
    };
    auto values = std::make_shared<Values>();
    // The Option pointers let the callback pass a value only when its option appeared, leaving the
    // Args field unset otherwise.
    const CLI::Option* path = optional_positional(cmd, "path", values->path, k_path_help);
    const CLI::Option* path_option = valued(cmd, "--path,-p", values->path_option, k_path_option_help);
    const CLI::Option* address =
        valued(cmd, "--address,-a", values->address, "Address of a running sim, e.g., localhost:1337");
    flag(cmd, "--docker", values->is_docker,
         shown_default("Build the sim into the platform's sim image and validate the image, or validate it in a "
                       "local process",
                       "docker"),
         "--no-docker");
    valued(cmd, "--env-init,-e", values->env_init,
           shown_default(R"(JSON object a training job passes to the sim's make(), e.g., '{"space_type": "tuple"}')",
                         "{}"));
    const CLI::Option* log_file =
        valued(cmd, "--log-file", values->log_file,
               "Where to write the full report (Markdown), defaults to a new file in ~/.tarvo/logs");
    // Kept as text here and parsed in the callback with a floor of 1 and no ceiling.
    const CLI::Option* steps = valued(cmd, "--steps,-n", values->steps,
                                      "Also run the sim for this many steps like training does: episodes of reset() "
                                      "and step() with sampled actions, checking every observation  [x>=1]",
                                      "INTEGER RANGE");
    // The lambda copies the shared pointer and the Option pointers and takes ownership of entry,
    // so all of them stay valid for as long as the command does.
    cmd.callback([=, entry = std::move(entry)] {
        ValidateArgs args{.path = given(path, values->path),
                          .path_option = given(path_option, values->path_option),
                          .address = given(address, values->address),
                          .is_docker = values->is_docker,
                          .env_init = values->env_init,
                          .log_file = given(log_file, values->log_file)};
        // steps stays unset unless -n appears; -n 5 gives 5, while -n 0 falls below the floor of 1
        // passed to bounded.
        if (steps->count() > 0) args.steps = bounded(values->steps, "--steps", 1, std::nullopt);
        entry(args);
    });
}

void declare_benchmark(CLI::App& group, std::function<void(const BenchmarkArgs& args)> entry) {
    CLI::App& cmd = command(group, "benchmark", "Benchmarks a sim to see how many samples per second we can get");
    struct Values {
        // samples starts as the text 1000 so that an omitted option still converts to the same
        // default.
        std::string path, path_option, address, samples = "1000";
    };
    auto values = std::make_shared<Values>();
    const CLI::Option* path = optional_positional(cmd, "path", values->path, k_path_help);
    const CLI::Option* path_option = valued(cmd, "--path,-p", values->path_option, k_path_option_help);
    const CLI::Option* address =
        valued(cmd, "--address,-a", values->address, "Address to the sim, e.g., localhost:1337");
    valued(cmd, "--samples,-s", values->samples, shown_default("Number of samples to benchmark", "1000"), "INTEGER");
    cmd.callback([=, entry = std::move(entry)] {
        // whole_number turns the text into a long long; the int limit is left to the entry.
        entry(BenchmarkArgs{.path = given(path, values->path),
                            .path_option = given(path_option, values->path_option),
                            .address = given(address, values->address),
                            .samples = whole_number(values->samples, "--samples")});
    });
}

// Name, description and location show defaults in help but start empty, so the callback can ask
// for any that the command line left out.
void declare_new(CLI::App& group, std::function<void(const NewArgs& args)> entry) {
    CLI::App& cmd = command(group, "new", "Create a new Sim");
    struct Values {
        std::string name, description, location;
        bool is_docker = false;
    };
    auto values = std::make_shared<Values>();
    const CLI::Option* name = valued(cmd, "--name,-n", values->name, shown_default("", "my-sim"));
    const CLI::Option* description =
        valued(cmd, "--description,-d", values->description, shown_default("", "A demo sim"));
    const CLI::Option* location = valued(cmd, "--location,-l", values->location, shown_default("", "./"));
    flag(cmd, "--docker", values->is_docker, "Whether to create a Docker supported sim");
    cmd.callback([=, entry = std::move(entry)] {
        NewArgs args;
        // Prompts run in the callback, in the order name, description, location, and only after
        // the whole command line has parsed.
        args.name = given_or_asked(console(), name, values->name, "Name", "my-sim");
        args.description = given_or_asked(console(), description, values->description, "Description", "A demo sim");
        args.location = given_or_asked(console(), location, values->location, "Location", "./");
        args.is_docker = values->is_docker;
        entry(args);
    });
}

void declare_run(CLI::App& group, std::function<void(const RunArgs& args)> entry) {
    CLI::App& cmd = command(group, "run", "Try to run the sim situated in the given location");
    // The options bind straight into a RunArgs, whose member defaults are the command's defaults.
    // Only --path needs a separate string, because RunArgs holds it as optional text.
    auto values = std::make_shared<RunArgs>();
    auto path_option = std::make_shared<std::string>();
    optional_positional(cmd, "path", values->path, shown_default(k_path_help, "./"));
    const CLI::Option* path_given = valued(cmd, "--path,-p", *path_option, k_path_option_help);
    valued(cmd, "--host,-h", values->host, shown_default("Host to run the sim", "0.0.0.0"));
    valued(cmd, "--port", values->port, shown_default("Port to run the sim", "1337"));
    valued(cmd, "--env-init,-e", values->env_init, shown_default("Environment init", "{}"));
    cmd.callback([=, entry = std::move(entry)] {
        // Copying the bound values lets the callback set path_option without touching the struct
        // the options write into.
        RunArgs args = *values;
        args.path_option = given(path_given, *path_option);
        entry(args);
    });
}

void declare_publish(CLI::App& group, std::function<void(const PublishArgs& args)> entry) {
    CLI::App& cmd =
        command(group, "publish", "Publish a Simulator and upload it, and with --dataset make its simulation report");
    struct Values {
        // path defaults to ./ rather than staying unset, and episodes starts as the text 20.
        std::string path = "./", path_option, dataset, episodes = "20", project, env_init = "{}";
    };
    auto values = std::make_shared<Values>();
    optional_positional(cmd, "path", values->path, shown_default("Path to the Simulator (positional argument)", "./"));
    const CLI::Option* path_option = valued(cmd, "--path,-p", values->path_option, "Path to the Simulator (option)");
    const CLI::Option* dataset = valued(cmd, "--dataset,-d", values->dataset, k_publish_dataset_help);
    valued(cmd, "--episodes,-n", values->episodes,
           "With --dataset: the most episodes to replay through the sim, spread over the dataset  [default: 20; "
           "1<=x<=500]",
           "INTEGER RANGE");
    const CLI::Option* project = valued(cmd, "--project", values->project,
                                        "With --dataset: the use case (uuid) to add the sim to, so the report has "
                                        "one to appear in");
    valued(cmd, "--env-init,-e", values->env_init,
           shown_default("With --dataset: JSON object passed to the sim's make() for the replay", "{}"));
    cmd.callback([=, entry = std::move(entry)] {
        // path is passed as it stands. episodes goes through bounded with 1 and 500 on every run,
        // whether or not --dataset was given.
        entry(PublishArgs{.path = values->path,
                          .path_option = given(path_option, values->path_option),
                          .dataset = given(dataset, values->dataset),
                          .episodes = bounded(values->episodes, "--episodes", 1, 500),
                          .project = given(project, values->project),
                          .env_init = values->env_init});
    });
}

// With no options to convert, the entry itself becomes the command's callback.
void declare_assign(CLI::App& group, std::function<void()> entry) {
    command(group, "assign",
            "Assign Simulators to a project (space to toggle, enter to confirm); run again to add more")
        .callback(std::move(entry));
}

void declare_list(CLI::App& group, std::function<void(bool local)> entry) {
    CLI::App& cmd = command(group, "list", k_list_help);
    // Shared so that the flag's target outlives this function and the callback reads the parsed
    // value.
    auto local = std::make_shared<bool>(false);
    flag(cmd, "--local", *local, shown_default("", "no-local"), "--no-local");
    cmd.callback([=, entry = std::move(entry)] { entry(*local); });
}

void declare_retrieve(CLI::App& group, std::function<void()> entry) {
    command(group, "retrieve", "Retrieve a sim's image reference").callback(std::move(entry));
}

// ---- start, logs, stop, status, info, mappings: declared with the container commands

void declare_train(CLI::App& group, std::function<void(const TrainArgs& args)> entry) {
    CLI::App& cmd = command(group, "train", "Train a data-driven sim from a staged dataset.");
    struct Values {
        std::string ref, name;
        bool gpu = false;
    };
    auto values = std::make_shared<Values>();
    // Declared with positional rather than optional_positional, unlike the path of the other
    // commands.
    positional(cmd, "ref", values->ref, k_ref_help);
    const CLI::Option* name = valued(cmd, "--name", values->name, "Sim name (prompted if omitted)");
    // The Option is kept so that the callback can tell a flag that was given from one left alone.
    const CLI::Option* gpu = flag(cmd, "--gpu", values->gpu, "GPU acceleration (prompted if omitted)", "--no-gpu");
    cmd.callback([=, entry = std::move(entry)] {
        // gpu gets a value only when the flag appeared on the command line; otherwise it stays
        // unset and the entry asks.
        entry(TrainArgs{.ref = values->ref,
                        .name = given(name, values->name),
                        .gpu = gpu->count() > 0 ? std::optional<bool>(values->gpu) : std::nullopt});
    });
}

void declare_score(CLI::App& group, std::function<void()> entry) {
    command(group, "score", "Read the simulation score of a data-driven sim.").callback(std::move(entry));
}

void declare_analyze(CLI::App& group, std::function<void(const AnalyzeArgs& args)> entry) {
    CLI::App& cmd = command(group, "analyze", k_analyze_help);
    struct Values {
        std::string ref, sim, episodes, export_;
        // Each flag defaults to false and is passed as it stands; the three text options are
        // passed only when given.
        bool all_episodes = false, cached_only = false, reset = false, as_json = false;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    const CLI::Option* sim = valued(cmd, "--sim", values->sim, "Data-driven sim name or uuid (skips the picker)");
    // The indices stay one comma-separated string here, and splitting is left to the entry.
    const CLI::Option* episodes =
        valued(cmd, "--episodes", values->episodes, "Comma-separated episode indices to add, e.g. 0,3,7");
    flag(cmd, "--all", values->all_episodes, "Add every episode of the dataset");
    flag(cmd, "--cached-only", values->cached_only, "Only report what is analyzed already; never roll out");
    flag(cmd, "--reset", values->reset, "Forget the sim's analysis first");
    const CLI::Option* export_ = valued(cmd, "--export", values->export_,
                                        "Directory to write the episodes' full-resolution rows to (local node only)");
    flag(cmd, "--json", values->as_json, "Print the raw result");
    cmd.callback([=, entry = std::move(entry)] {
        entry(AnalyzeArgs{.ref = values->ref,
                          .sim = given(sim, values->sim),
                          .episodes = given(episodes, values->episodes),
                          .all_episodes = values->all_episodes,
                          .cached_only = values->cached_only,
                          .reset = values->reset,
                          .export_ = given(export_, values->export_),
                          .as_json = values->as_json});
    });
}

}  // namespace tarvo_cli::cli::sim_commands
