/*
 * Declares the `compute` group and its two commands in CLI11, and hands their parsed options to
 * plain entry functions. cli builds the group and passes the real connect and disconnect entries
 * to the declare functions, which lets a caller supply other entries. declare_connect binds
 * options to a heap-allocated Values record that its parse callback captures, then turns raw
 * option state into ConnectArgs, where an absent option becomes nullopt. The two optional-value
 * options use a local helper so that a bare flag, a flag with a path, and no flag stay
 * distinguishable.
 */
#include "tarvo_cli/cli/compute/commands.hpp"

#include <CLI/CLI.hpp>

#include "tarvo_cli/cli/compute/internal.hpp"
#include "tarvo_cli/cli/kit/command_table.hpp"

namespace tarvo_cli::cli::compute_commands {
namespace {

// Hidden options are accepted but not listed in the help.
constexpr const char* k_hidden = "";

constexpr std::string_view k_managed_help =
    "Register as a platform managed cluster (available to all orgs). Registration needs a super-admin session. "
    "Optionally pass a path to a CSV file whose first column contains organization UUIDs to grant access to this "
    "cluster (restricting it to them), e.g. --managed ./grants.csv.";
constexpr std::string_view k_development_help =
    "Register as a development cluster: a managed cluster that only platform staff can see or submit jobs to. "
    "Behaves exactly like --managed otherwise (super-admin session, optional grants CSV), so a staging node can run "
    "against the real platform without appearing in any customer's cluster picker. Cannot be combined with "
    "--managed.";
constexpr std::string_view k_no_update_help =
    "Skip checking and pulling the node images; run the newest local build of each (whatever tag it was built "
    "under), and fail if any is missing from the local Docker cache.";

// An option that works as a bare flag ("" then) and with one value: a
// following word that looks like an option is left to be parsed as one.
CLI::Option* optional_value(CLI::App& cmd, const char* flag, std::vector<std::string>& values, std::string_view help) {
    // expected(0, 1) lets the option stand alone or take one value, and disallowing extra
    // arguments stops it from swallowing later positional words.
    return cmd.add_option(flag, values, std::string(help))
        ->expected(0, 1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(k_hidden);
}

OptionalText optional_value_of(const CLI::Option* option, const std::vector<std::string>& values) {
    // A bare occurrence collects no value and so maps to "", while given values resolve to the
    // last one, so `--managed a.csv --managed b.csv` yields "b.csv".
    if (option->count() == 0) return std::nullopt;
    return values.empty() ? std::string() : values.back();
}

}  // namespace

// Each command calls the entry it is given once parsing succeeds; here those entries are this
// module's connect and disconnect.
std::shared_ptr<CLI::App> cli() {
    auto group = make_group(k_heading);
    declare_connect(*group, connect);
    declare_disconnect(*group, disconnect);
    return group;
}

// Registers `connect` with its options and wires its callback to turn parse results into
// ConnectArgs for `entry`.
void declare_connect(CLI::App& group, std::function<void(const ConnectArgs& args)> entry) {
    CLI::App& cmd = command(group, "connect", "Start the local compute node and register it with the TARVO platform.");
    struct Values {
        std::string name, organization_id;
        std::vector<std::string> managed, development;
        bool no_update = false;
    };
    // CLI11 writes parsed values into these fields after this function has returned, so they live
    // on the heap and the callback's copy of the pointer keeps them alive as long as the command
    // exists.
    auto values = std::make_shared<Values>();
    // The returned Option pointers are kept so the callback can ask, through count(), whether each
    // option was given.
    const CLI::Option* name =
        valued(cmd, "--name", values->name, "Name for a newly registered cluster (default: <os-user>-local)");
    const CLI::Option* organization_id = valued(cmd, "--organization-id", values->organization_id,
                                                "Organization UUID to link (skips the interactive picker)")
                                             ->group(k_hidden);
    // --managed and --development are both hidden, and either may be bare or carry a grants CSV
    // path.
    const CLI::Option* managed = optional_value(cmd, "--managed", values->managed, k_managed_help);
    const CLI::Option* development = optional_value(cmd, "--development", values->development, k_development_help);
    // disable_flag_override makes CLI11 reject an explicit value such as `--no-update=false`.
    flag(cmd, "--no-update", values->no_update, k_no_update_help)->disable_flag_override()->group(k_hidden);
    // Copying captures the option pointers and the shared Values, and the entry is moved in, so
    // the callback owns everything it reads.
    cmd.callback([=, entry = std::move(entry)] {
        entry({.name = given(name, values->name),
               .organization_id = given(organization_id, values->organization_id),
               .managed = optional_value_of(managed, values->managed),
               .no_update = values->no_update,
               .development = optional_value_of(development, values->development)});
    });
}

void declare_disconnect(CLI::App& group, std::function<void()> entry) {
    CLI::App& cmd = command(group, "disconnect",
                            "Stop the local compute node. Its cluster registration is kept (shown as offline) so "
                            "staged datasets stay reachable on the next `connect`.");
    // `disconnect` takes no options, so its callback only forwards to the entry.
    cmd.callback([entry = std::move(entry)] { entry(); });
}

}  // namespace tarvo_cli::cli::compute_commands
