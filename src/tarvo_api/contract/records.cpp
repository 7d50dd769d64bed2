/*
 * Converts the platform's JSON replies to records and back. Each from_json first insists on an
 * object and throws WrongShape otherwise, then reads each member through a lenient helper. A
 * missing or null member becomes an empty text, a JSON null, false or an absent number rather than
 * an error, while a whole number out of range throws. Each to_json writes every field under the
 * key it was read from.
 */
#include "tarvo_api/contract/records.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "tarvo_api/contract/shape.hpp"

namespace tarvo_api::contract::records {
namespace {

using shape::WrongShape;

const Json& object(const Json& json) {
    // Every from_json calls this first, so a list or null reply fails before any member is read.
    if (!json.is_object()) throw WrongShape("is not an object");
    return json;
}

Json member(const Json& json, const char* key) {
    const auto it = json.find(key);
    // An absent key yields JSON null, which each helper below treats like an explicit null.
    return it == json.end() ? Json() : *it;
}

// Names and other texts shown as they are: a number the platform sends is read as its text.
std::string text(const Json& json, const char* key) {
    const Json value = member(json, key);
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    // For instance, 42 becomes "42", true becomes "true" and an object becomes its compact JSON
    // text.
    return value.dump();
}

// Counts and versions: a number beyond what they hold is refused, never wrapped.
std::optional<long long> whole(const Json& json, const char* key) {
    const Json value = member(json, key);
    const auto out_of_range = [&] {
        return std::invalid_argument(std::string(key) + " " + value.dump() + " is out of range");
    };
    // An unsigned value above the largest long long, such as 2^63, is refused here rather than
    // wrapped to a negative number by get<long long>().
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<long long>::max()})
        throw out_of_range();
    // Any unsigned value that reaches this line is at most the largest long long.
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // 0x1p63 is 2^63. The negated test also refuses NaN, for which every comparison is false,
        // and both infinities. llround then rounds halves away from zero: 2.5 gives 3 and -2.5
        // gives -3.
        if (!(std::fabs(x) < 0x1p63)) throw out_of_range();
        return std::llround(x);
    }
    // Strings, booleans, null and missing members give no value rather than an error, so "12" sent
    // as text is absent.
    return std::nullopt;
}

bool flag(const Json& json, const char* key) {
    const Json value = member(json, key);
    // Only JSON true counts; the text "true" or the number 1 reads as false.
    return value.is_boolean() && value.get<bool>();
}

template <class T>
std::vector<T> list(const Json& json, const char* key) {
    return shape::read_member<std::vector<T>>(json, key);
}

// Ids: text only (shape::text_or_empty), never a number's JSON text, as most go into later
// addresses. Those a command only shows or passes on (a cluster simulator's origin, a
// scenario's simulator, a fanned-out job's cluster) are read by text(), a number as its digits.
std::string id(const Json& json, const char* key) { return shape::text_or_empty(json, key); }

std::vector<std::string> ids(const Json& json, const char* key) { return list<std::string>(json, key); }

// An absent number is written as null, so the key stays present.
Json optional_whole(const std::optional<long long>& value) { return value ? Json(*value) : Json(); }

}  // namespace

void from_json(const Json& json, Organization& out) {
    object(json);
    // Because it goes through id(), a numeric uuid such as 7 reads as empty, while a numeric name
    // reads as its digits.
    out = {.uuid = id(json, "uuid"), .name = text(json, "name")};
}

void from_json(const Json& json, Project& out) {
    object(json);
    out = {.id = id(json, "id"),
           .name = text(json, "name"),
           .organizationId = id(json, "organizationId"),
           .description = text(json, "description")};
}

void from_json(const Json& json, Dataset& out) {
    object(json);
    // rowCount comes back absent when it is missing or not a number, but an out-of-range one
    // throws invalid_argument out of this from_json. introspection, sidecar and cycles keep
    // whatever JSON the platform sent.
    out = {.id = id(json, "id"),
           .name = text(json, "name"),
           .organizationId = id(json, "organizationId"),
           .clusterId = id(json, "clusterId"),
           .contentMd5 = text(json, "contentMd5"),
           .filename = text(json, "filename"),
           .hasUnits = flag(json, "hasUnits"),
           .introspection = member(json, "introspection"),
           .sidecar = member(json, "sidecar"),
           .rowCount = whole(json, "rowCount"),
           .cycles = member(json, "cycles"),
           .createdBy = text(json, "createdBy"),
           .createdAt = text(json, "createdAt")};
}

void from_json(const Json& json, SimulatorVersion& out) {
    object(json);
    // A missing or non-numeric version reads as 0, and a fractional one is rounded.
    out = {.version = whole(json, "version").value_or(0),
           .configurationStatus = text(json, "configurationStatus"),
           .type = text(json, "type"),
           .dataJson = member(json, "dataJson"),
           .simulationScore = member(json, "simulationScore")};
}

void from_json(const Json& json, Simulator& out) {
    object(json);
    out = {.id = id(json, "id"),
           .name = text(json, "name"),
           .description = text(json, "description"),
           .type = text(json, "type"),
           .createdAt = text(json, "createdAt"),
           .originSimulatorId = text(json, "originSimulatorId"),
           .versions = list<SimulatorVersion>(json, "versions")};
}

void from_json(const Json& json, SimulatorJob& out) {
    object(json);
    // params and result stay raw JSON, while datasetUuid and simulatorUuid are read as ids and
    // come out empty when the platform sends numbers.
    out = {.id = id(json, "id"),
           .organizationId = id(json, "organizationId"),
           .operation = text(json, "operation"),
           // Shown as it is; the look-up a wait goes by reads it strictly (SimulatorJobs::get).
           .status = text(json, "status"),
           .params = member(json, "params"),
           .result = member(json, "result"),
           .statusLog = text(json, "statusLog"),
           .datasetUuid = id(json, "datasetUuid"),
           .datasetName = text(json, "datasetName"),
           .simulatorUuid = id(json, "simulatorUuid"),
           .createdAt = text(json, "createdAt")};
}

void from_json(const Json& json, SubmittedJob& out) {
    object(json);
    // Unlike the ids above, jobId is read with shape::required_text.
    out = {.jobId = shape::required_text(json, "jobId")};
}

void from_json(const Json& json, ProjectSimulators& out) {
    object(json);
    out = {.simulatorIds = ids(json, "simulatorIds")};
}

void from_json(const Json& json, MlLimits& out) {
    object(json);
    // Both limits stay raw JSON, of any type or null.
    out = {.minClusters = member(json, "minClusters"), .maxClusters = member(json, "maxClusters")};
}

void from_json(const Json& json, GuidanceItem& out) {
    object(json);
    out = {.id = id(json, "id"),
           .name = text(json, "name"),
           .type = text(json, "type"),
           .conditions = member(json, "conditions"),
           .dataUrl = text(json, "dataUrl")};
}

void from_json(const Json& json, Scenario& out) {
    object(json);
    out = {.id = id(json, "id"),
           .name = text(json, "name"),
           .simulatorId = text(json, "simulatorId"),
           .conditions = member(json, "conditions"),
           .updatedAt = text(json, "updatedAt")};
}

void from_json(const Json& json, FannedOutJob& out) {
    object(json);
    // The status is an enumeration in the platform's contract: its text, or a mapping holding it as "value".
    out = {.status = shape::status_text(json, "status"),
           // A cluster identifier, a whole number or text.
           .clusterId = text(json, "clusterId"),
           .label = text(json, "label"),
           .name = text(json, "name"),
           .simulatorId = id(json, "simulatorId"),
           .jobId = id(json, "jobId"),
           .message = text(json, "message")};
}

void from_json(const Json& json, FanOut& out) {
    object(json);
    out = {.jobs = list<FannedOutJob>(json, "jobs")};
}

// Empty texts are written too, so reading {} and writing it back gives {"uuid": "", "name": ""}
// rather than {}.
void to_json(Json& json, const Organization& in) { json = {{"uuid", in.uuid}, {"name", in.name}}; }

void to_json(Json& json, const Project& in) {
    json = {{"id", in.id}, {"name", in.name}, {"organizationId", in.organizationId}, {"description", in.description}};
}

void to_json(Json& json, const Dataset& in) {
    // The raw members go back unchanged, and an absent rowCount is written as null through
    // optional_whole.
    json = {{"id", in.id},
            {"name", in.name},
            {"organizationId", in.organizationId},
            {"clusterId", in.clusterId},
            {"contentMd5", in.contentMd5},
            {"filename", in.filename},
            {"hasUnits", in.hasUnits},
            {"introspection", in.introspection},
            {"sidecar", in.sidecar},
            {"rowCount", optional_whole(in.rowCount)},
            {"cycles", in.cycles},
            {"createdBy", in.createdBy},
            {"createdAt", in.createdAt}};
}

void to_json(Json& json, const SimulatorVersion& in) {
    // The version is always written as a number: one read as missing is written as 0.
    json = {{"version", in.version},
            {"configurationStatus", in.configurationStatus},
            {"type", in.type},
            {"dataJson", in.dataJson},
            {"simulationScore", in.simulationScore}};
}

void to_json(Json& json, const Simulator& in) {
    // The versions list is written through the SimulatorVersion to_json above, one object per
    // element.
    json = {{"id", in.id},
            {"name", in.name},
            {"description", in.description},
            {"type", in.type},
            {"createdAt", in.createdAt},
            {"originSimulatorId", in.originSimulatorId},
            {"versions", in.versions}};
}

void to_json(Json& json, const SimulatorJob& in) {
    json = {{"id", in.id},
            {"organizationId", in.organizationId},
            {"operation", in.operation},
            {"status", in.status},
            {"params", in.params},
            {"result", in.result},
            {"statusLog", in.statusLog},
            {"datasetUuid", in.datasetUuid},
            {"datasetName", in.datasetName},
            {"simulatorUuid", in.simulatorUuid},
            {"createdAt", in.createdAt}};
}

void to_json(Json& json, const SubmittedJob& in) { json = {{"jobId", in.jobId}}; }

void to_json(Json& json, const ProjectSimulators& in) { json = {{"simulatorIds", in.simulatorIds}}; }

void to_json(Json& json, const MlLimits& in) {
    json = {{"minClusters", in.minClusters}, {"maxClusters", in.maxClusters}};
}

void to_json(Json& json, const GuidanceItem& in) {
    json = {
        {"id", in.id}, {"name", in.name}, {"type", in.type}, {"conditions", in.conditions}, {"dataUrl", in.dataUrl}};
}

void to_json(Json& json, const Scenario& in) {
    json = {{"id", in.id},
            {"name", in.name},
            {"simulatorId", in.simulatorId},
            {"conditions", in.conditions},
            {"updatedAt", in.updatedAt}};
}

void to_json(Json& json, const FannedOutJob& in) {
    // The status goes out as plain text even when it was read from a mapping holding it as
    // "value", so that form does not round-trip.
    json = {{"status", in.status},           {"clusterId", in.clusterId}, {"label", in.label},    {"name", in.name},
            {"simulatorId", in.simulatorId}, {"jobId", in.jobId},         {"message", in.message}};
}

// Each job is written by the FannedOutJob to_json above.
void to_json(Json& json, const FanOut& in) { json = {{"jobs", in.jobs}}; }

}  // namespace tarvo_api::contract::records
