#pragma once

// The platform's records as the client hands them to callers, with the
// platform's own camelCase member names. Members the platform leaves out or
// sends as null read as empty (an empty text, a null JSON value, an absent
// optional). Dynamic payloads (job results, cycle summaries, sidecars) stay JSON.

#include <optional>
#include <string>
#include <vector>

#include "pytext/ordered_json.hpp"

namespace tarvo_api::contract::records {

using Json = pytext::ordered_json;

struct Organization {
    std::string uuid;
    std::string name;
};

struct Project {
    std::string id;
    std::string name;
    std::string organizationId;
    std::string description;
};

struct Dataset {
    std::string id;  // also the dataset's uuid on the compute node
    std::string name;
    std::string organizationId;
    std::string clusterId;
    std::string contentMd5;
    std::string filename;
    bool hasUnits = false;
    Json introspection;
    Json sidecar;
    std::optional<long long> rowCount;
    Json cycles;  // null when the platform has none
    std::string createdBy;
    std::string createdAt;
};

struct SimulatorVersion {
    long long version = 0;
    std::string configurationStatus;
    std::string type;
    Json dataJson;         // the image reference data, or null
    Json simulationScore;  // 0..100 from the training of a data-driven simulator; null when it recorded none
};

struct Simulator {
    std::string id;
    std::string name;
    std::string description;
    std::string type;
    std::string createdAt;
    std::string originSimulatorId;
    std::vector<SimulatorVersion> versions;
};

struct SimulatorJob {
    std::string id;
    std::string organizationId;
    std::string operation;
    std::string status;
    Json params;  // as submitted; null when none were
    Json result;  // null while the job has none
    std::string statusLog;
    std::string datasetUuid;
    std::string datasetName;  // the dataset's name when the job was submitted
    std::string simulatorUuid;
    std::string createdAt;
};

// The answer to a job submission.
struct SubmittedJob {
    std::string jobId;
};

// The simulators a project holds.
struct ProjectSimulators {
    std::vector<std::string> simulatorIds;
};

// The cluster counts the compute node accepts; the caller makes them whole numbers.
struct MlLimits {
    Json minClusters;
    Json maxClusters;
};

// A goal, constraint, successCriteria or reward of a project's guidance library.
struct GuidanceItem {
    std::string id;
    std::string name;
    std::string type;     // "goal", "constraint", "successCriteria" or "reward"
    Json conditions;      // the condition tree; null for a reward
    std::string dataUrl;  // a reward's uploaded code; empty for the others
};

// A scenario of a project: the simulator it runs on and the conditions it sets.
struct Scenario {
    std::string id;
    std::string name;
    std::string simulatorId;
    Json conditions;  // a list of conditions; null when the platform sent none
    std::string updatedAt;
};

// One training job of a fan-out ("cluster_sims"), as the platform started or refused it.
struct FannedOutJob {
    std::string status;  // "startRequested", or why no job was started; an enum's value is read as its text
    std::string clusterId;
    std::string label;        // the cluster's label
    std::string name;         // the simulator the job trains
    std::string simulatorId;  // empty when there is none
    std::string jobId;        // empty when no job was started
    std::string message;      // the platform's explanation, or empty
};

// The answer to a submission the platform fans out, one job per cluster.
struct FanOut {
    std::vector<FannedOutJob> jobs;
};

// Reading from and writing to JSON (also through json.get<Dataset>() and Json(record)).
void from_json(const Json& json, Organization& out);
void from_json(const Json& json, Project& out);
void from_json(const Json& json, Dataset& out);
void from_json(const Json& json, SimulatorVersion& out);
void from_json(const Json& json, Simulator& out);
void from_json(const Json& json, SimulatorJob& out);
void from_json(const Json& json, SubmittedJob& out);
void from_json(const Json& json, ProjectSimulators& out);
void from_json(const Json& json, MlLimits& out);
void from_json(const Json& json, GuidanceItem& out);
void from_json(const Json& json, Scenario& out);
void from_json(const Json& json, FannedOutJob& out);
void from_json(const Json& json, FanOut& out);

void to_json(Json& json, const Organization& in);
void to_json(Json& json, const Project& in);
void to_json(Json& json, const Dataset& in);
void to_json(Json& json, const SimulatorVersion& in);
void to_json(Json& json, const Simulator& in);
void to_json(Json& json, const SimulatorJob& in);
void to_json(Json& json, const SubmittedJob& in);
void to_json(Json& json, const ProjectSimulators& in);
void to_json(Json& json, const MlLimits& in);
void to_json(Json& json, const GuidanceItem& in);
void to_json(Json& json, const Scenario& in);
void to_json(Json& json, const FannedOutJob& in);
void to_json(Json& json, const FanOut& in);

}  // namespace tarvo_api::contract::records
