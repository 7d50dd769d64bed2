// `tarvo compute connect`: checks, organization, images, the cluster's
// identity, the stack's start, the saved state, and the rollback of all of it
// when the start does not get through.

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/pytext.hpp"
#include "tarvo_api/cluster_auth.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/compute/internal.hpp"
#include "tarvo_cli/cli/kit/option_values.hpp"
#include "tarvo_cli/compute/images.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "tarvo_core/containers/images.hpp"
#include "tarvo_core/containers/registry.hpp"
#include "tarvo_core/settings.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::compute_commands {
namespace {

namespace state = tarvo_cli::compute::state;
namespace images = tarvo_cli::compute::images;
using tarvo_api::common::APIStatusError;
using tarvo_api::nocode::APINoCode;

// Bounds the platform calls made here: the credential check and the rollback's token exchange and
// delete.
constexpr std::chrono::seconds k_platform_timeout{15};

// Marked noreturn, so catch blocks that end in refuse need no return value after it.
[[noreturn]] void refuse(std::string message) { throw exits::Failure{std::move(message), exits::Channel::red}; }

std::string os_user_name() {
    // Environment variables are tried in this order and empty values are skipped; the password
    // entry of the effective user comes next, and "user" is the last resort. The result only forms
    // a default cluster name.
    for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return "user";
}

// Treats a value that was given but empty the same as a missing one.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Now in UTC as ISO 8601: microseconds only when there are some, offset +00:00.
std::string utc_now_iso() {
    const auto now = std::chrono::system_clock::now();
    // Keeps only the sub-second part: a time 250 microseconds after 12:00:00 gives
    // "...T12:00:00.000250+00:00", and a time exactly on the second gives "...T12:00:00+00:00".
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    // The date and time part is always 19 characters, which fits the 40-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = text;
    if (micros != 0) {
        char fraction[24];
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        out += fraction;
    }
    return out + "+00:00";
}

// What the checks settle before anything is registered or started.
struct Plan {
    // Also true for development plans, since development is a kind of managed cluster.
    bool managed = false;
    bool development = false;
    std::vector<std::string> grant_org_ids;
    // Set only for local clusters, either from --organization-id or from the interactive picker.
    std::optional<std::string> organization_id;
    // The node image tag, passed to the stack as TARVO_IMAGE_TAG and saved in the state record.
    std::string tag;
};

// The cluster this node runs as.
struct Identity {
    // The key under which the cluster is remembered: a fixed key for development or managed, else
    // the organization UUID.
    std::string identity_key;
    std::string cluster_id, credential, cluster_name;
    // True unless the cluster id is one this machine already had, so a failed start deregisters
    // only clusters made by this run.
    bool minted = false;
};

void check_machine() {
    // Saved state with a live service on 8000 means a node is already running. Saved state with
    // nothing listening is left over from an earlier run and is only reported.
    if (state::load()) {
        if (is_port_in_use(8000)) refuse("Already connected — compute node is already running");
        console().print("[yellow]Previous state exists but no compute service is running. Continuing.[/yellow]");
    }
    if (!check_docker_daemon()) refuse("Docker daemon is not running. Please start Docker and try again.");
    // Docker and Compose are checked before any port so that a missing tool is reported first.
    if (!check_docker_compose())
        refuse(
            "Docker Compose is not available: `docker compose version` failed. Install the Compose plugin of the "
            "Docker CLI (package docker-compose-plugin) and try again.");
    std::string lines;
    // Every busy port is collected before refusing, one per line such as "  port 8888 (SeaweedFS
    // filer)", so a single run reports all conflicts.
    for (const auto& [port, label] : REQUIRED_PORTS)
        if (is_port_in_use(port))
            lines += (lines.empty() ? "" : "\n") + std::string("  port ") + std::to_string(port) + " (" +
                     std::string(label) + ")";
    if (!lines.empty()) refuse("Port conflict — the following ports are already in use:\n" + lines);
}

std::string bring_images_current(bool no_update) {
    // The tag is read before syncing and returned unchanged, whichever path runs.
    std::string tag = tarvo_core::containers::images::get_tag();
    images::Outcome outcome;
    // With no_update, images are neither checked nor pulled, and image errors are shown as they
    // are. The update path prefixes them and also catches registry errors, since only it reaches
    // the registry.
    if (no_update) {
        console().print("[yellow]--no-update: running the local node images as they are (as :" + term::escape(tag) +
                        ").[/yellow]");
        try {
            outcome = images::use_local_images(
                std::nullopt, {.log = [](const std::string& line) { console().print(term::escape(line)); }});
        } catch (const images::ImageSyncError& error) {
            refuse(error.what());
        } catch (const tarvo_core::containers::docker_engine::DockerException& error) {
            refuse(error.what());
        }
    } else {
        console().print("Checking node images ([bold]:" + term::escape(tag) + "[/bold])...");
        try {
            outcome = images::ensure_images_current(std::nullopt, {.console = &console()});
        } catch (const images::ImageSyncError& error) {
            refuse(std::string("Could not update node images: ") + error.what());
        } catch (const tarvo_core::containers::registry::RegistryError& error) {
            refuse(std::string("Could not update node images: ") + error.what());
        } catch (const tarvo_core::containers::docker_engine::DockerException& error) {
            refuse(std::string("Could not update node images: ") + error.what());
        }
    }
    // Reached only when no refuse fired, so `outcome` always holds a result here.
    console().print("[dim]Node images: " + term::escape(images::summarize(outcome)) + "[/dim]");
    return tag;
}

// Whether the remembered cluster's credential is still accepted; false when
// the platform says the cluster or its credential is gone.
bool still_valid(const state::RememberedCluster& remembered) {
    const term::Status spinner(console(), "Checking the cluster with the TARVO platform...");
    try {
        // Success only shows that the remembered credential still works; the token it returns is
        // not used. The caller must ensure controller_credential is present before this
        // dereference.
        tarvo_api::cluster_auth::exchange_cluster_credential(tarvo_core::settings::URL_API(), remembered.id,
                                                             *remembered.controller_credential, k_platform_timeout);
        return true;
    } catch (const APIStatusError& error) {
        // Only 401 and 404 count as a lost cluster; any other status, or a network or other error,
        // stops the command instead of registering anew.
        if (error.status_code == 401 || error.status_code == 404) return false;
        refuse("Could not verify cluster " + remembered.id + ": " + error.what());
    } catch (const std::exception& error) {
        refuse("Could not verify cluster " + remembered.id + ": " + error.what());
    }
}

Identity settle_identity(const Plan& plan, const OptionalText& name_arg) {
    Identity identity;
    // Development is tested first because development plans also have managed set.
    identity.identity_key = plan.development ? std::string(state::DEVELOPMENT_IDENTITY_KEY)
                            : plan.managed   ? std::string(state::MANAGED_IDENTITY_KEY)
                                             : *plan.organization_id;
    const std::string api_url = tarvo_core::settings::URL_API();
    const std::optional<state::RememberedCluster> remembered =
        state::remembered_cluster(api_url, identity.identity_key);
    const std::string mode = plan.development ? "development" : plan.managed ? "managed" : "local";

    // Short-circuit order matters: the network check runs only when a credential is remembered and
    // no grants were requested. Requested grants always force registration so that they get
    // applied.
    const bool reused = remembered && present(remembered->controller_credential) && plan.grant_org_ids.empty() &&
                        still_valid(*remembered);
    if (reused) {
        identity.cluster_id = remembered->id;
        identity.credential = *remembered->controller_credential;
        identity.cluster_name = remembered->name.value_or("");
        // A reused cluster keeps its platform name; a differing --name is only warned about, never
        // applied.
        if (present(name_arg) && *name_arg != identity.cluster_name)
            console().print("[yellow]--name only names a new cluster; cluster " + term::escape(identity.cluster_id) +
                            " keeps its name. Rename it in the TARVO portal.[/yellow]");
        console().print("[dim]Reconnected as [bold]" +
                        term::escape(identity.cluster_name.empty() ? identity.cluster_id : identity.cluster_name) +
                        "[/bold] (cluster " + term::escape(identity.cluster_id) + ")[/dim]");
        return identity;
    }

    // Only managed or development clusters re-register under their remembered id; a local cluster
    // always registers with a fresh request.
    const std::optional<std::string> reregister_id =
        plan.managed && remembered ? std::optional<std::string>(remembered->id) : std::nullopt;
    std::optional<std::string> cluster_name = name_arg;
    // With a re-register id, the name stays exactly as given, possibly absent. Otherwise --name
    // wins, then the remembered name, then "<user>-<mode>", e.g. "build-local" for OS user build.
    // A local plan therefore always has a name here.
    if (!reregister_id) {
        if (present(name_arg))
            cluster_name = name_arg;
        else if (remembered && present(remembered->name))
            cluster_name = remembered->name;
        else
            cluster_name = os_user_name() + "-" + mode;
    }
    tarvo_api::services::clusters::Cluster cluster;
    {
        const term::Status spinner(console(), "Registering with TARVO platform...");
        try {
            const APINoCode api = platform::context::platform();
            cluster = plan.managed
                          ? api.clusters.register_managed(cluster_name, {.cluster_id = reregister_id,
                                                                         .grant_organization_ids = plan.grant_org_ids,
                                                                         .development = plan.development})
                          : api.clusters.register_local(*cluster_name, *plan.organization_id);
        } catch (const std::exception& error) {
            // Any registration error aborts before anything is started, so there is nothing to
            // roll back.
            refuse(std::string("Registration failed: ") + error.what());
        }
    }
    identity.cluster_id = cluster.id;
    identity.credential = cluster.controllerCredential;
    identity.cluster_name = cluster.name;
    // The platform may hand back the remembered id, which counts as a re-registration; a different
    // id means the old cluster is gone.
    const bool same_id = remembered && remembered->id == identity.cluster_id;
    if (same_id) {
        console().print("[dim]Re-registered as [bold]" + term::escape(identity.cluster_name) + "[/bold] (cluster " +
                        term::escape(identity.cluster_id) + ")[/dim]");
    } else if (remembered) {
        console().print("[yellow]Cluster " + term::escape(remembered->id) +
                        " can no longer be used (deleted on the platform); registered '" +
                        term::escape(identity.cluster_name) + "' (new cluster " + term::escape(identity.cluster_id) +
                        ") instead. Its dataset registrations were removed with it — re-stage them with `tarvo data "
                        "stage` and choose Overwrite at the prompt.[/yellow]");
    }
    // A first registration with nothing remembered is also minted, so a failed start deletes it
    // again.
    identity.minted = !same_id;
    return identity;
}

// Deregisters a cluster this run created, acting as the cluster itself.
void deregister(const Identity& identity) {
    // The Ctrl-C that may have started the rollback must not cut it short; a new one does.
    const exits::InterruptSetAside set_aside;
    const std::string api_url = tarvo_core::settings::URL_API();
    try {
        // The cluster's own credential is exchanged for a token, and the delete is sent as the
        // cluster itself rather than through the user's session.
        const auto token = tarvo_api::cluster_auth::exchange_cluster_credential(
            api_url, identity.cluster_id, identity.credential, k_platform_timeout);
        const APINoCode cluster_client(api_url, {.api_key = token.access_token, .timeout = k_platform_timeout});
        cluster_client.clusters.delete_(identity.cluster_id);
    } catch (const std::exception& error) {
        console().print("[yellow]Deregistration of cluster " + term::escape(identity.cluster_id) +
                        " failed: " + term::escape(error.what()) + "[/yellow]");
    }
}

Json state_record(const Plan& plan, const Identity& identity) {
    Json ports = Json::object();
    // Ports are keyed by label, e.g. {"compute service": 8000, "SeaweedFS filer": 8888}.
    for (const auto& [port, label] : REQUIRED_PORTS) ports[std::string(label)] = port;
    return {{"cluster_id", identity.cluster_id},
            {"controller_credential", identity.credential},
            {"organization_id", plan.managed ? Json(nullptr) : Json(*plan.organization_id)},
            {"managed", plan.managed},
            {"development", plan.development},
            {"image_tag", plan.tag},
            {"started_at", utc_now_iso()},
            {"ports", ports}};
}

// The engine's socket as tarvo reaches it (DOCKER_HOST, else Docker's own).
std::string engine_socket() { return tarvo_core::containers::docker_engine::Client::from_env().socket_path(); }

// Starts the stack and saves the connection; on any failure, an interrupt
// included, stops what was started and deregisters a cluster made by this run.
void start_stack(const Plan& plan, const Identity& identity) {
    // Tells the rollback whether `compose down` is needed; it is set before `up` runs, so an `up`
    // that throws, an interrupt included, still gets torn down.
    bool up_attempted = false;
    try {
        Environment compose_env{{"TARVO_PLATFORM_URL", tarvo_core::settings::URL_API()},
                                {"TARVO_CLUSTER_ID", identity.cluster_id},
                                {"TARVO_CLUSTER_CREDENTIAL", identity.credential},
                                {"TARVO_ENV", stack_environment(tarvo_core::settings::TARVO_ENV())},
                                {"TARVO_IMAGE_TAG", plan.tag},
                                // Only the compose file reads this one: the node drives the engine tarvo uses.
                                {"TARVO_ENGINE_SOCKET", engine_socket()}};
        process::Result up;
        {
            const term::Status spinner(console(), "Starting compute stack...");
            up_attempted = true;
            up = process::run(compose_command({"up", "-d"}, std::move(compose_env)));
        }
        if (up.status != 0) {
            console().print("[red]Failed to start compute stack:\n" + term::escape(term::as_on_screen(up.err)) +
                            "[/red]");
            // Thrown inside the try, so a failed `up` takes the same rollback path as any
            // exception.
            throw exits::Exit{1};
        }
        flush_stale_session_cache();
        // A failing save also rolls back, so a running stack is never left without saved state.
        state::save(state_record(plan, identity));
    } catch (...) {
        // The failure is captured before any rollback step runs, so the original error is rethrown
        // afterwards.
        const std::exception_ptr failure = std::current_exception();
        // A stack that may have started even in part comes down, whatever
        // happens to the deregistration (Ctrl-C included).
        struct StackDown {
            bool needed;
            // Runs as the catch block exits, after deregistration and even if it throws, and
            // swallows its own errors so they cannot replace the original failure.
            ~StackDown() {
                if (!needed) return;
                try {
                    run_to_the_end(compose_command({"down"}));
                } catch (...) {
                }
            }
        } down{up_attempted};
        // Only a cluster this run minted is deleted; a reused or re-registered cluster keeps its
        // registration.
        if (identity.minted) {
            console().print(
                "[yellow]Error during setup — deregistering cluster and shutting down compute stack[/yellow]");
            deregister(identity);
        } else {
            console().print("[yellow]Error during setup — shutting down compute stack[/yellow]");
        }
        std::rethrow_exception(failure);
    }
}

void print_summary(const Plan& plan) {
    console().print("[green]Compute node connected and running in the background.[/green]");
    // These ports repeat REQUIRED_PORTS by hand, so both must change together.
    console().print("  Compute service:  port [bold]8000[/bold]");
    console().print("  SeaweedFS filer:  port [bold]8888[/bold]");
    console().print("");
    // Development is tested before managed because development plans also have managed set.
    if (plan.development) {
        console().print("[green]Registered as a development cluster — only platform staff can see it.[/green]");
    } else if (plan.managed) {
        const std::string granted =
            plan.grant_org_ids.empty()
                ? ""
                : " Granted " + std::to_string(plan.grant_org_ids.size()) + " organization(s) access.";
        console().print("[green]Registered as a platform managed cluster." + granted + "[/green]");
    }
    console().print("Run [bold]tarvo compute disconnect[/bold] to stop the node.");
}

}  // namespace

void connect(const ConnectArgs& args) {
    // Unpacks ConnectArgs into the positional form of _connect.
    _connect(args.name, args.organization_id, args.managed, args.no_update, args.development);
}

void _connect(const OptionalText& name_arg, const OptionalText& organization_id_arg, const OptionalText& managed_arg,
              bool no_update, const OptionalText& development_arg) {
    // Argument checks come first, so bad input fails before the lock is taken or anything else
    // runs.
    if (managed_arg && development_arg) refuse("--managed and --development cannot be used together.");
    Plan plan;
    plan.development = development_arg.has_value();
    plan.managed = managed_arg.has_value() || plan.development;
    const std::string_view flag = plan.development ? "--development" : "--managed";
    const OptionalText& grants_arg = plan.development ? development_arg : managed_arg;
    // The grants CSV comes from whichever of the two flags was given; the flag's name is passed on
    // for error messages.
    if (present(grants_arg)) plan.grant_org_ids = read_grants_csv(*grants_arg, flag);
    // --organization-id is ignored for managed plans, and a local one must normalize to a
    // canonical UUID.
    if (!plan.managed && present(organization_id_arg)) {
        plan.organization_id = canonical_uuid(*organization_id_arg);
        if (!plan.organization_id)
            refuse("--organization-id is not an organization UUID: " + pytext::repr(*organization_id_arg));
    }

    // The lock lives until _connect returns, so a concurrent connect cannot interleave with
    // checks, registration and start.
    const files::SavedFileLock connection = hold_the_connection();
    check_machine();
    // The interactive picker runs only after the machine checks pass, and only for a local plan
    // without an id.
    if (!plan.managed && !plan.organization_id)
        plan.organization_id = platform::context::platform().organizations.cli_select().uuid;
    // Images are settled before registering, so an image failure leaves nothing on the platform to
    // undo.
    plan.tag = bring_images_current(no_update);

    const Identity identity = settle_identity(plan, name_arg);
    start_stack(plan, identity);
    // The cluster is remembered only after the stack started and its state was saved; an empty
    // name is stored as absent.
    state::remember_cluster(tarvo_core::settings::URL_API(), identity.identity_key, identity.cluster_id,
                            identity.cluster_name.empty() ? std::nullopt : OptionalText(identity.cluster_name),
                            identity.credential);
    print_summary(plan);
}

// Only "test" is mapped, to "staging"; any other value passes through unchanged.
std::string stack_environment(const std::string& tarvo_env) { return tarvo_env == "test" ? "staging" : tarvo_env; }

}  // namespace tarvo_cli::cli::compute_commands
