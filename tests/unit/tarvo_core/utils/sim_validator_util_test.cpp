/*
 * Checks the sim_validator_util helpers on nlohmann ordered JSON, whose objects keep insertion
 * order; the exact expected strings depend on that order. Together the tests cover counting
 * variables, rendering check results as markdown, normalising values to the kinds the compute side
 * uses, and sampling a space built from its description.
 */
#include "tarvo_core/utils/sim_validator_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_core::utils::sim_validator_util;
using Json = nlohmann::ordered_json;

TEST(CountVariables, ListsAndObjectsCount) {
    EXPECT_EQ(count_variables(Json::parse(R"([{"a": 1}, {"b": 2}])")), 2);
    EXPECT_EQ(count_variables(Json::parse(R"({"a": 1})")), 1);
    EXPECT_EQ(count_variables(Json::array()), 0);
    // Null and a string are neither a list nor an object, so they have no count at all, unlike an
    // empty list, which counts 0.
    EXPECT_EQ(count_variables(Json()), std::nullopt);
    EXPECT_EQ(count_variables(Json("x")), std::nullopt);
}

TEST(FormatIssues, PassedLineThenEachFailedCheck) {
    const Json issues = Json::parse(R"({
        "init": {"issues": [], "is_blocking": true},
        "step": {"issues": ["bad reward", {"at": 3}], "is_blocking": true},
        "close": {"issues": "slow\nvery slow", "is_blocking": false}
    })");
    // The level 2 gives '##' for the title and '###' for each failed check. Passed checks share
    // one line, blocking failures get ❌ and non-blocking ones ⚠️. A non-string issue is dumped as
    // JSON, and a multi-line string continues indented by two spaces.
    EXPECT_EQ(format_issues(issues, 2),
              "## Checks\n\n✅ Passed: `init`\n\n### ❌ `step`\n\n- bad reward\n- {\"at\": 3}\n\n"
              "### ⚠️ `close`\n\n- slow\n  very slow");
    // Level 3 pushes every heading one deeper, and with nothing passed there is no passed line.
    EXPECT_EQ(format_issues(Json::parse(R"({"a": {"issues": ["x"], "is_blocking": true}})"), 3),
              "### Checks\n\n#### ❌ `a`\n\n- x");
    // An empty set of checks gives a fixed sentence instead of headings.
    EXPECT_EQ(format_issues(Json::object(), 2), "## Checks\n\nNo checks ran.");
}

TEST(AsComputeSees, KeepsStructureAndKindsAndEvensOutWholeNumbers) {
    const Json value = {{"pos", {1.5, Json(std::uint64_t{2})}}, {"on", true}, {"gear", 3}, {"none", nullptr}};
    const Json seen = as_compute_sees(value);
    EXPECT_EQ(seen.dump(), "{\"pos\":[1.5,2],\"on\":true,\"gear\":3,\"none\":null}");
    // The unsigned 2 comes back as a signed integer with the same value, so the dump is unchanged.
    EXPECT_TRUE(seen["pos"][1].is_number_integer());
    EXPECT_FALSE(seen["pos"][1].is_number_unsigned());
    EXPECT_TRUE(seen["on"].is_boolean());  // a truth value stays one
    EXPECT_TRUE(seen["pos"][0].is_number_float());
}

TEST(ToComputeSpace, SamplesOneValueOfTheSpace) {
    const Json description = {{"type", "box"}, {"shape", {2}}, {"low", -1}, {"high", 1}};
    const auto space = _to_compute_space(description);
    const Json value = as_compute_sees(space.sample());
    // Sampling is random, so the test checks only that the sample lies in the space and has the
    // box's shape of 2.
    EXPECT_TRUE(space.contains(value));
    EXPECT_EQ(value.size(), 2u);
}

}  // namespace
