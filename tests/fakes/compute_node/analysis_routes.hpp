#pragma once

// The compute node's analysis endpoints on the fake node:
//   POST /ml/analysis-actions        the recorded actions of chosen episodes,
//                                    with the dataset's columns and raw names
//   POST /ml/sim-analyze-rollouts    the analysis of a simulator's predictions
// Both are changing requests, so require_credential() guards them.
//
//   node.analysis().set_dataset(uuid, Json::parse(R"({
//       "sensor_variables": ["s1"], "action_variables": ["a1"],
//       "raw_names": {"s1": "Position", "a1": "Force"},
//       "episodes": [{"episode": 0, "n_rows": 3, "actions": {"a1": [0.1, null, 0.3]}}],
//       "content_md5": "...", "content_sha256": "..."})"));
//
// Episodes are answered in the order requested, those the seed lacks left
// out. Without set_answer(), the analysis scores the share of predictions that
// are numbers and reports every episode it received.

#include <map>
#include <optional>
#include <string>

#include "pytext/ordered_json.hpp"

namespace tarvo_fakes {

class FakeComputeNode;
struct Request;
struct Reply;

class AnalysisRoutes {
public:
    using Json = pytext::ordered_json;

    explicit AnalysisRoutes(FakeComputeNode& node);

    // What the node holds of a staged dataset for analysis (see above).
    void set_dataset(const std::string& uuid, Json seed);
    // Every later analysis of rollouts answers this as it stands.
    void set_answer(Json answer);

private:
    Reply actions(const Request& request);
    Reply rollouts(const Request& request);

    FakeComputeNode& m_node;
    std::map<std::string, Json> m_datasets;
    std::optional<Json> m_answer;
};

}  // namespace tarvo_fakes
