// `tarvo data stage`: a local CSV becomes a staged dataset, a node copy and a
// platform record sharing the node's uuid. The node copy is made first and
// the record second; when a later step fails, the user is told which step it
// was and what is left on the node and on the platform.

#include <algorithm>
#include <vector>

#include "exits/exits.hpp"
#include "files/files.hpp"
#include "pytext/json.hpp"
#include "pytext/shlex.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/common.hpp"
#include "tarvo_api/nocode.hpp"
#include "tarvo_cli/cli/data/internal.hpp"
#include "tarvo_cli/compute/state.hpp"
#include "tarvo_cli/platform/compute_check.hpp"
#include "tarvo_cli/platform/context.hpp"
#include "tarvo_cli/platform/field_roles.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "term/prompt.hpp"

namespace tarvo_cli::cli::data_commands {
namespace {

namespace fs = std::filesystem;
namespace stage_client = platform::stage_client;
using tarvo_core::logging::logger::Logger;

constexpr std::string_view k_new_version = "Create a new version";
constexpr std::string_view k_overwrite = "Overwrite the existing dataset";
constexpr std::string_view k_cancel = "Cancel";
// The new versions of one name tried before giving up.
constexpr int k_most_versions = 1000;

// ---- the file check

// Counts, as a CSV reader finds them, the non-blank records a CSV starts with
// (quoted line breaks stay inside their record), up to the few the check needs.
class RecordCount {
public:
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        if (m_start && bytes.starts_with("\xEF\xBB\xBF")) i = 3;  // a byte order mark is no content
        m_start = m_start && bytes.empty();
        for (; i < bytes.size() && m_records < k_enough; ++i) structure(static_cast<unsigned char>(bytes[i]));
    }

    // The records found, once the file has ended.
    int finish() {
        if (m_nonblank) ++m_records;
        m_nonblank = false;
        return m_records;
    }

private:
    static constexpr int k_enough = 3;  // a header, a units row, a data row

    // A record ends at a line break outside quotes: \n, \r\n or a lone \r.
    void structure(unsigned char byte) {
        if (byte == '"') m_quoted = !m_quoted;
        if ((byte == '\n' || byte == '\r') && !m_quoted) {
            if (m_nonblank) ++m_records;
            m_nonblank = false;
        } else if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n') {
            m_nonblank = true;
        }
    }

    bool m_start = true;
    bool m_quoted = false;
    bool m_nonblank = false;
    int m_records = 0;
};

// ---- what a failed staging leaves behind

// The two halves of one staging run, from the accepted upload on: what is on
// the node and on the platform, for the message that ends a failed run.
class StagedHalves {
public:
    enum class Record {
        none,         // the platform has no record with this uuid
        stale,        // it has one, describing the data the upload replaced
        maybe_stale,  // an overwrite: it may have one, describing the replaced data
        maybe_new,    // the registration failed without an answer: it may have recorded it
    };

    StagedHalves(std::string_view node_url, std::string uuid, std::string name, bool overwrite)
        : m_node_url(node_url),
          m_uuid(std::move(uuid)),
          m_name(std::move(name)),
          m_record(overwrite ? Record::maybe_stale : Record::none) {}

    const std::string& node_url() const { return m_node_url; }
    const std::string& uuid() const { return m_uuid; }
    void set_step(std::string step) { m_step = std::move(step); }
    const std::string& step() const { return m_step; }
    void set_record(Record record) { m_record = record; }

    // Deletes the node copy; a failure is logged and leaves it in place.
    void rollback(const Logger& log) {
        try {
            stage_client::delete_(m_node_url, m_uuid);
            m_node_removed = true;
        } catch (const std::exception&) {
            log.warning("Rollback of node dataset " + m_uuid + " failed; unstage it manually.");
        }
    }

    // What the failed run left on the node and on the platform: part of the
    // failure, so at error level, which no log level hides.
    void tell(const Logger& log) const { log.error(what_is_left()); }

    // The failure `message`, followed by what the run left behind.
    exits::Failure failure(std::string message) const {
        return {std::move(message), exits::Channel::log, {what_is_left()}};
    }

private:
    std::string what_is_left() const {
        const std::string unstage = "`tarvo data unstage " + pytext::shlex_quote(m_uuid) + "`";
        const std::string node = "'" + m_name + "' (" + m_uuid + ")";
        if (m_node_removed) {
            switch (m_record) {
                case Record::none:
                    return "The uploaded copy was removed from the compute node; nothing is staged.";
                case Record::maybe_new:
                    return "The uploaded copy was removed from the compute node; if `tarvo data list` shows " + node +
                           " anyway, remove that record with " + unstage + ".";
                case Record::stale:
                    return node +
                           " was removed from the compute node, with the data this upload replaced, but the "
                           "platform still lists it: remove its record with " +
                           unstage + ".";
                case Record::maybe_stale:
                    return node +
                           " was removed from the compute node, with the data this upload replaced; if "
                           "`tarvo data list` still shows it, remove its record with " +
                           unstage + ".";
            }
        }
        switch (m_record) {
            case Record::none:
                return node +
                       " stays on the compute node without a platform record: stage the CSV again to "
                       "finish, or remove it with " +
                       unstage + ".";
            case Record::maybe_new:
                return node +
                       " stays on the compute node, and the platform may have recorded it before the "
                       "failure: check `tarvo data list`, then stage the CSV again to finish, or remove it "
                       "with " +
                       unstage + ".";
            case Record::stale:
                return node +
                       " on the compute node now holds this CSV, but the platform's record of it still "
                       "describes the data it replaced: stage the CSV again and overwrite it to finish, or "
                       "remove it with " +
                       unstage + ".";
            case Record::maybe_stale:
                break;
        }
        return node +
               " on the compute node now holds this CSV; if `tarvo data list` shows it, its platform record "
               "still describes the data it replaced: stage the CSV again and overwrite it to finish, or "
               "remove it with " +
               unstage + ".";
    }

    std::string m_node_url;
    std::string m_uuid;
    std::string m_name;
    Record m_record;
    std::string m_step = "reading the CSV's columns on the compute node";
    bool m_node_removed = false;
};

std::string text_of(const Json& value) { return pytext::json_str(value); }

Json list_of(const std::vector<std::string>& names) { return Json(names); }

const Logger& logger() {
    static const Logger instance = tarvo_core::logging::logger::get_logger("tarvo_cli.cli.data_commands");
    return instance;
}

// ---- the steps of one staging run, in order

// The CSV's rows after the header and its digest, from one read; bad input ends
// here, before the node or the platform hears of it.
CheckedCsv checked_csv(const Path& path) {
    try {
        return _check_csv(path);
    } catch (const CsvError& error) {
        throw exits::Failure{error.what()};
    }
}

// The registered cluster of the connected node.
std::string connected_cluster(const Json& node) {
    const Json cluster = node.value("cluster_id", Json());
    if (!pytext::truthy(cluster))
        throw exits::Failure{"Connect a registered compute cluster before staging a dataset."};
    return text_of(cluster);
}

// The dataset unstaged earlier from this cluster that holds these very bytes, if any.
std::optional<Json> reattachable(const APINoCode& api, const std::string& org_id, const std::string& cluster_id,
                                 const std::string& content_md5) {
    std::optional<Json> found;
    try {
        found = api.datasets.find_reattachable(org_id, cluster_id, content_md5);
    } catch (const std::exception& error) {
        throw exits::Failure{"Could not check dataset identity on this cluster: " + std::string(error.what())};
    }
    if (!found || !pytext::truthy(*found)) return std::nullopt;
    console().print("These are the same bytes as '" + term::escape(text_of(found->value("name", Json()))) +
                    "', unstaged earlier from this node: reattaching that dataset.");
    return found;
}

// What the staging run settled before the upload: the name, the node dataset
// it replaces (an overwrite or a reattachment), and whether row two holds units.
struct Target {
    std::string name;
    OptionalText reuse_uuid;
    bool has_units = false;
};

Target chosen_target(std::string_view node_url, const Path& path, const OptionalText& name_option,
                     const std::optional<Json>& reattach, int rows_after_header) {
    std::string name = name_option.value_or("");
    const std::string default_name = reattach ? text_of(reattach->value("name", Json())) : path.stem().string();
    while (name.empty()) name = std::string(pytext::strip(term::ask_text(console(), "Dataset name", default_name)));

    auto [staged_name, reuse_uuid] = _resolve_stage_name(node_url, name, !reattach);
    if (reattach) reuse_uuid = text_of(reattach->value("id", Json()));
    const bool has_units = platform::field_roles::prompt_has_units(Json::object());
    if (has_units && rows_after_header < 2) {
        throw exits::Failure{path.string() + " has a header row and a units row but no data rows."};
    }
    return {std::move(staged_name), std::move(reuse_uuid), has_units};
}

// The node's answer to the upload, which must name the uuid it stored the copy under.
Json uploaded(std::string_view node_url, const Path& path, const Target& target,
              const stage_client::CheckedBytes& checked) {
    Json result;
    try {
        result = stage_client::upload(node_url, path, target.name, target.has_units, target.reuse_uuid, checked);
    } catch (const stage_client::StageClientError& error) {
        throw exits::Failure{"Could not stage the CSV: " + std::string(error.what())};
    }
    const Json uuid = result.value("uuid", Json());
    if (!uuid.is_string() || uuid.get<std::string>().empty()) {
        throw exits::Failure{"The compute node accepted '" + target.name +
                             "' without saying under which id; it may hold a copy that no platform record points to."};
    }
    return result;
}

// A reattachment must land on the very bytes it was found by; other bytes are taken off the node again.
void check_reattached_bytes(const Json& result, const std::string& content_md5, const StagedHalves& halves) {
    if (result.value("content_md5", Json()) == Json(content_md5)) return;
    try {
        stage_client::delete_(halves.node_url(), halves.uuid());
    } catch (const std::exception& error) {
        throw halves.failure("The compute node received different bytes than were read, and removing them failed: " +
                             std::string(error.what()));
    } catch (const exits::Interrupted&) {
        halves.tell(logger());
        throw;
    }
    throw exits::Failure{"The compute node received different bytes than were read; nothing was staged."};
}

// The roles the user gives the node copy's columns; at least one sensor.
platform::field_roles::FieldRoles assigned_roles(const Json& introspection, const StagedHalves& halves) {
    console().print("[dim]Assigning Datetime sorts the staged CSV by it; skip it if rows are in order.[/dim]");
    std::vector<std::string> columns;
    for (const auto& [column, description] : introspection.items()) columns.push_back(column);
    platform::field_roles::FieldRoles roles = platform::field_roles::assign_field_roles(columns, Json::object(), true);
    if (roles.sensors.size() == roles.replicas.size()) {
        throw halves.failure("At least one column must be assigned the Sensor role.");
    }
    return roles;
}

Json sidecar_of(const platform::field_roles::FieldRoles& roles, bool has_units) {
    return {{"sensor_variables", list_of(roles.sensors)},
            {"replica_variables", list_of(roles.replicas)},
            {"action_variables", list_of(roles.actions)},
            {"datetime_column", roles.datetime ? Json(*roles.datetime) : Json()},
            {"has_units", has_units}};
}

// Saves the roles on the node (which sorts by the datetime column, if one was given) and returns its answer.
Json saved_roles(const Json& sidecar, const platform::field_roles::FieldRoles& roles, StagedHalves& halves) {
    Json saved;
    try {
        saved = stage_client::put_sidecar(halves.node_url(), halves.uuid(), sidecar);
    } catch (const stage_client::StageClientError& error) {
        halves.rollback(logger());
        throw halves.failure("Could not stage the CSV: " + std::string(error.what()));
    }
    if (roles.datetime) {
        const Json sorted = saved.value("datetime_sorted", Json());
        if (pytext::truthy(sorted)) {
            const Json moved = sorted.is_object() ? sorted.value("rows_moved", Json(0)) : Json(0);
            const std::string column = term::escape(*roles.datetime);
            console().print(pytext::truthy(moved)
                                ? "Sorted by '" + column + "': " + term::escape(text_of(moved)) + " row(s) moved"
                                : "'" + column + "' already in time order");
        }
    }
    return saved;
}

// Where the platform's record goes: the cluster, and whether the upload replaced a dataset it lists.
struct Registration {
    std::string cluster_id;
    OptionalText reuse_uuid;
    bool overwrite = false;
};

// Records the node copy on the platform: a new record, or an update of the one an overwrite replaced.
void registered(const APINoCode& api, const std::string& org_id, const Registration& where, const std::string& name,
                const tarvo_api::services::datasets::DatasetFields& fields, StagedHalves& halves) {
    bool overwritten = false;
    if (where.overwrite) {
        halves.set_step("looking up the platform's record of it");
        for (const auto& record : api.datasets.list(org_id, where.cluster_id))
            overwritten = overwritten || record.id == *where.reuse_uuid;
        halves.set_record(overwritten ? StagedHalves::Record::stale : StagedHalves::Record::none);
    }

    halves.set_step("registering the dataset");
    try {
        if (overwritten) {
            api.datasets.update(org_id, halves.uuid(), {.cluster_id = where.cluster_id, .fields = fields});
        } else {
            api.datasets.register_(
                org_id, {.name = name, .uuid = halves.uuid(), .cluster_id = where.cluster_id, .fields = fields});
        }
    } catch (const std::exception& error) {
        // A refusal leaves the platform as it was; no answer at all leaves it unknown.
        if (!overwritten && dynamic_cast<const tarvo_api::common::APIStatusError*>(&error) == nullptr) {
            halves.set_record(StagedHalves::Record::maybe_new);
        }
        halves.rollback(logger());
        throw halves.failure("Could not register the dataset: " + std::string(error.what()));
    }
}

void print_staged(const std::string& name, const platform::field_roles::FieldRoles& roles, const Json& saved) {
    const std::string quoted = term::escape(pytext::shlex_quote(name));
    console().print("[green]Staged[/green] '" + term::escape(name) + "' \u2014 " +
                        std::to_string(roles.sensors.size()) + " sensor(s), " + std::to_string(roles.actions.size()) +
                        " action(s), " + term::escape(_episodes(saved.value("cycles", Json()))) +
                        ". Use it with `tarvo data stats " + quoted + "`, `tarvo sim train " + quoted +
                        "`, `tarvo cluster create " + quoted + "`.",
                    {.whole_when_piped = true});  // piped, the commands stay whole for copying
}

}  // namespace

CheckedCsv _check_csv(const Path& path) {
    const std::string shown = path.string();
    std::error_code ignored;
    if (!fs::is_regular_file(fs::status(path, ignored))) throw CsvError("No such file: " + shown);

    RecordCount records;
    CheckedCsv checked;
    try {
        checked.bytes = stage_client::read_checked(path, [&](std::string_view piece) { records.feed(piece); });
    } catch (const files::NotARegularFile&) {
        throw CsvError("No such file: " + shown);  // it was swapped for one since the look above
    } catch (const fs::filesystem_error& error) {
        throw CsvError("Cannot read " + shown + ": " + error.code().message());
    }
    const int found = records.finish();
    if (found == 0) throw CsvError(shown + " is empty: a CSV needs a header row and at least one data row.");
    if (found == 1) throw CsvError(shown + " has a header row but no data rows.");
    checked.rows_after_header = std::min(found - 1, 2);
    return checked;
}

void stage(const Path& path, const OptionalText& name) { _stage(path, name); }

void _stage(const Path& path, const OptionalText& name_option) {
    // The file is read once, here: its digest is the dataset's identity.
    const CheckedCsv checked = checked_csv(path);
    const std::string_view node_url = platform::compute_check::COMPUTE_URL;
    platform::compute_check::require_compute(node_url);
    const Json node = compute::state::load().value_or(Json::object());
    const auto [api, org_id] = platform::context::connect();
    const std::string& content_md5 = checked.bytes.md5;
    const std::string cluster_id = connected_cluster(node);

    const std::optional<Json> reattach = reattachable(api, org_id, cluster_id, content_md5);
    const Target target = chosen_target(node_url, path, name_option, reattach, checked.rows_after_header);
    const std::string& name = target.name;
    const Json result = uploaded(node_url, path, target, checked.bytes);
    const bool overwrite = target.reuse_uuid.has_value() && !reattach;
    StagedHalves halves(node_url, result.at("uuid").get<std::string>(), name, overwrite);
    if (reattach) check_reattached_bytes(result, content_md5, halves);
    const Json row_count = result.value("row_count", Json());
    console().print("Uploaded [cyan]" + term::escape(name) + "[/cyan] (" +
                    term::escape(row_count.is_null() ? "?" : text_of(row_count)) + " rows) -> " +
                    term::escape(halves.uuid()));

    // From here on the node holds the copy: every way out says what is left where.
    platform::field_roles::FieldRoles roles;
    Json saved;
    try {
        const Json introspection = stage_client::introspect(node_url, halves.uuid());
        halves.set_step("assigning the column roles");
        roles = assigned_roles(introspection, halves);

        halves.set_step("saving the column roles");
        const Json sidecar = sidecar_of(roles, target.has_units);
        saved = saved_roles(sidecar, roles, halves);

        tarvo_api::services::datasets::DatasetFields fields{
            .filename = path.filename().string(),
            .has_units = target.has_units,
            .introspection = introspection,
            .sidecar = sidecar,
        };
        const Json node_md5 = result.value("content_md5", Json());
        if (!node_md5.is_null()) fields.content_md5 = text_of(node_md5);
        if (!row_count.is_null()) fields.row_count = row_count;
        const Json cycles = saved.value("cycles", Json());
        if (!cycles.is_null()) fields.cycles = cycles;
        registered(api, org_id, {.cluster_id = cluster_id, .reuse_uuid = target.reuse_uuid, .overwrite = overwrite},
                   name, fields, halves);
    } catch (const std::exception& error) {
        throw halves.failure("Staging stopped while " + halves.step() + ": " + error.what());
    } catch (const exits::Abort&) {
        halves.tell(logger());
        throw;
    } catch (const exits::Interrupted&) {
        halves.tell(logger());
        throw;
    }
    print_staged(name, roles, saved);
}

std::pair<std::string, OptionalText> _resolve_stage_name(std::string_view node_url, const std::string& name,
                                                         bool allow_overwrite) {
    const auto held = [node_url](const std::string& candidate) {
        const std::optional<std::string> uuid = stage_client::check_name(node_url, candidate);
        return uuid && !uuid->empty() ? uuid : std::nullopt;
    };
    const std::optional<std::string> existing = held(name);
    if (!existing) return {name, std::nullopt};

    std::vector<std::string> options{std::string(k_new_version)};
    if (allow_overwrite) options.emplace_back(k_overwrite);
    options.emplace_back(k_cancel);
    const std::string choice =
        platform::interactive::select_one(options, "A dataset named '" + name + "' is already staged on this node:");
    if (choice == k_cancel) throw exits::Exit{1};
    if (choice == k_overwrite) return {name, existing};
    for (int n = 1; n <= k_most_versions; ++n) {
        std::string candidate = name + "-" + std::to_string(n);
        if (!held(candidate)) return {candidate, std::nullopt};
    }
    // A node that calls every name taken would keep this asking for ever.
    throw exits::Failure{"The compute node holds every name from '" + name + "-1' to '" + name + "-" +
                         std::to_string(k_most_versions) + "'; stage it under another name with --name."};
}

}  // namespace tarvo_cli::cli::data_commands
