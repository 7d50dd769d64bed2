/*
 * Declares the `cluster` group (create, list, sims, convert and delete), each bound to this
 * module's entry. Option values are parsed into text kept in shared storage. Each callback then
 * converts that text and calls the entry, with optional values passed through given. Out-of-range
 * input is raised from the callback as exits::UsageError.
 */
#include "tarvo_cli/cli/cluster/commands.hpp"

#include <CLI/CLI.hpp>

#include "exits/exits.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::cluster_commands {
namespace {

constexpr std::string_view k_ref_help = "Dataset name or uuid";

constexpr std::string_view k_sims_help =
    "Train one data-driven sim per cluster of a prior clustering, then make each sim's\n"
    "simulation report against its cluster's rows.";

// The --episodes bounds are inclusive, and the error message below repeats them as "1<=x<=500".
constexpr long long k_min_episodes = 1;
constexpr long long k_max_episodes = 500;
// Put between quotes in a usage error: both names of the option, as the framework names them.
constexpr const char* k_episodes_param = "--episodes' / '-n";

}  // namespace

std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_create(*group, create);
    declare_list(*group, list_clusterings);
    declare_sims(*group, sims);
    declare_convert(*group, convert);
    declare_delete(*group, delete_);
    return group;
}

void declare_create(CLI::App& group, std::function<void(const CreateArgs& args)> entry) {
    CLI::App& cmd = command(group, "create", "Cluster activities in a staged dataset.");
    struct Values {
        std::string ref, n_clusters, lens, categorical_variable;
        bool bounds = false;
    };
    auto values = std::make_shared<Values>();
    positional(cmd, "ref", values->ref, k_ref_help);
    cmd.add_flag("--bounds", values->bounds)->description("Also show each cluster's numeric sensor ranges (min/max)");
    const CLI::Option* n_clusters = valued(cmd, "--n-clusters", values->n_clusters, k_n_clusters_help);
    const CLI::Option* lens = valued(cmd, "--lens", values->lens, lens_help());
    const CLI::Option* categorical_variable =
        valued(cmd, "--categorical-variable", values->categorical_variable, k_categorical_help);
    cmd.callback([=, entry = std::move(entry)] {
        entry({.ref = values->ref,
               .bounds = values->bounds,
               .n_clusters = given(n_clusters, values->n_clusters),
               .lens = given(lens, values->lens),
               .categorical_variable = given(categorical_variable, values->categorical_variable)});
    });
}

void declare_list(CLI::App& group, std::function<void(const OptionalText& ref)> entry) {
    CLI::App& cmd = command(group, "list", "List finished clusterings.");
    auto ref = std::make_shared<std::string>();
    // A name without dashes makes CLI11 treat ref as a positional, and the entry receives it
    // through given.
    const CLI::Option* argument = cmd.add_option("ref", *ref, "Dataset name or uuid (default: all)");
    cmd.callback([=, entry = std::move(entry)] { entry(given(argument, *ref)); });
}

void declare_sims(CLI::App& group, std::function<void(const SimsArgs& args)> entry) {
    CLI::App& cmd = command(group, "sims", k_sims_help);
    struct Values {
        std::string name, project, episodes;
        // report starts true, so sims makes reports unless --no-report is given.
        bool gpu = false, report = true;
    };
    auto values = std::make_shared<Values>();
    const CLI::Option* name =
        valued(cmd, "--name", values->name, "Base sim name; each sim adds its cluster's label (prompted if omitted)");
    // With "--no-gpu" as its off name, this flag forms a pair that help shows as "--gpu /
    // --no-gpu".
    const CLI::Option* gpu = flag(cmd, "--gpu", values->gpu, "GPU acceleration (prompted if omitted)", "--no-gpu");
    const CLI::Option* project = valued(cmd, "--project", values->project,
                                        "Use case (uuid) to add the sims to, so their simulation reports appear in it");
    const CLI::Option* episodes =
        valued(cmd, "-n,--episodes", values->episodes,
               "The most episodes of each cluster to analyze for its sim's report", "INTEGER");
    flag(cmd, "--report", values->report, "Make each trained sim's simulation report", "--no-report");
    cmd.callback([=, entry = std::move(entry)] {
        SimsArgs args{
            .name = given(name, values->name), .project = given(project, values->project), .report = values->report};
        // gpu stays unset unless --gpu or --no-gpu was given, which leaves the entry free to
        // prompt.
        if (gpu->count() > 0) args.gpu = values->gpu;
        if (episodes->count() > 0) {
            // Text that is not a number fails in whole_number before the range check runs. For
            // example, "-n 600" converts to 600 and is then rejected with "600 is not in the range
            // 1<=x<=500.".
            args.episodes = whole_number(values->episodes, k_episodes_param);
            if (args.episodes < k_min_episodes || args.episodes > k_max_episodes) {
                throw exits::UsageError{std::to_string(args.episodes) + " is not in the range 1<=x<=500.",
                                        k_episodes_param};
            }
        }
        entry(args);
    });
}

void declare_convert(CLI::App& group, std::function<void(const OptionalText& project)> entry) {
    CLI::App& cmd = command(group, "convert", "Turn a prior clustering into published scenarios (one per cluster).");
    auto project = std::make_shared<std::string>();
    const CLI::Option* option =
        valued(cmd, "--project", *project, "Uuid of the project (use case) to publish to (picker if omitted)");
    cmd.callback([=, entry = std::move(entry)] { entry(given(option, *project)); });
}

void declare_delete(CLI::App& group, std::function<void(const std::string& ref)> entry) {
    CLI::App& cmd =
        command(group, "delete", "Remove one cached clustering for a dataset from the connected compute node.");
    auto ref = std::make_shared<std::string>();
    positional(cmd, "ref", *ref, k_ref_help);
    // The ref text is passed to the entry as parsed.
    cmd.callback([=, entry = std::move(entry)] { entry(*ref); });
}

}  // namespace tarvo_cli::cli::cluster_commands
