// How the cluster group names a clustering and settles the parameters of a new one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/exit_status.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/cluster/internal.hpp"

namespace {

namespace cluster = tarvo_cli::cli::cluster_commands;
using cluster::Json;
using cluster::SimulatorJob;

// The label is the lens, then "(variable)" only when the variable is non-empty, then " · N
// clusters", with " [auto]" appended when automatic. For example, "categorical", "mode", "4",
// false gives "categorical (mode) · 4 clusters". An empty variable is dropped just like an absent
// one.
TEST(ClusterLabels, SlotLabel) {
    const struct {
        const char* lens;
        cluster::OptionalText variable;
        const char* n;
        bool automatic;
        std::string label;
    } cases[] = {
        {"aggregate", std::nullopt, "6", true, "aggregate · 6 clusters [auto]"},
        {"categorical", "mode", "4", false, "categorical (mode) · 4 clusters"},
        {"categorical", "", "4", false, "categorical · 4 clusters"},
        {"temporal", std::nullopt, "?", false, "temporal · ? clusters"},
    };
    for (const auto& c : cases) EXPECT_EQ(cluster::_slot_label(c.lens, c.variable, c.n, c.automatic), c.label);
}

// Builds a job with a fixed id from JSON text. The dataset name defaults to "sales-db", which the
// label falls back to when no use case is found.
SimulatorJob job(const char* params, const char* result, std::string dataset_name = "sales-db") {
    SimulatorJob out;
    out.id = "job-1";
    out.params = Json::parse(params);
    out.result = Json::parse(result);
    out.datasetName = std::move(dataset_name);
    return out;
}

// The count comes from summary.n_clusters when that is non-zero, and otherwise from
// artifact.n_clusters_resolved. For example, summary 0 and artifact 2 give 2. "[auto]" follows
// only an absent or null n_clusters parameter, never a given one, not even 0. The label's count is
// the result count, so the "[red]x" case shows "?" though its parameters ask for 2.
TEST(ClusterLabels, CountAndLabelOfAFinishedClustering) {
    const struct {
        const char* what;
        SimulatorJob job;
        Json count;
        std::string label;
    } cases[] = {
        {"all given",
         job(R"({"lens": "temporal", "n_clusters": 5, "use_case": "line 4"})", R"({"summary": {"n_clusters": 5}})"), 5,
         "line 4 · temporal · 5 clusters"},
        {"count left to the node", job(R"({"lens": "aggregate"})", R"({"artifact": {"n_clusters_resolved": 7}})"), 7,
         "sales-db · aggregate · 7 clusters [auto]"},
        {"a summary count of 0 falls back",
         job(R"({"n_clusters": 3})", R"({"summary": {"n_clusters": 0}, "artifact": {"n_clusters_resolved": 2}})"), 2,
         "sales-db · aggregate · 2 clusters"},
        {"no count anywhere", job(R"({"n_clusters": null})", R"({"summary": {}})"), nullptr,
         "sales-db · aggregate · ? clusters [auto]"},
        {"a count of zero is not automatic", job(R"({"n_clusters": 0})", "null"), nullptr,
         "sales-db · aggregate · ? clusters"},
        {"the artifact stands in for missing parameters",
         job(R"({"use_case": "", "lens": null})",
             R"({"artifact": {"use_case": "oven", "lens": "categorical", "categorical_variable": "mode"}})"),
         nullptr, "oven · categorical (mode) · ? clusters [auto]"},
        {"parameters come before the artifact",
         job(R"({"use_case": "p", "lens": "temporal", "categorical_variable": "shift"})",
             R"({"artifact": {"use_case": "a", "lens": "aggregate", "categorical_variable": "mode"}})"),
         nullptr, "p · temporal (shift) · ? clusters [auto]"},
        {"nothing at all", job("null", "null", ""), nullptr, "? · aggregate · ? clusters [auto]"},
        {"shapes that are no mappings", job(R"(["x"])", R"({"summary": [1], "artifact": "x"})"), nullptr,
         "sales-db · aggregate · ? clusters [auto]"},
        {"a bracket in a name stays text", job(R"({"use_case": "[red]x", "n_clusters": 2})", "{}"), nullptr,
         "[red]x · aggregate · ? clusters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cluster::_clustering_count(c.job), c.count) << c.what;
        EXPECT_EQ(cluster::_clustering_label(c.job), c.label) << c.what;
    }
}

// "auto" in any case and with surrounding blanks means nullopt. Integers may be negative or zero,
// since range is left to the prompt, and may use "_" between digits. Anything else, including a
// value too large for long long, throws invalid_argument.
TEST(ClusterParameters, CountTexts) {
    const struct {
        const char* raw;
        std::optional<long long> count;
    } accepted[] = {{"auto", std::nullopt},
                    {"AUTO", std::nullopt},
                    {"  Auto  ", std::nullopt},
                    {"7", 7},
                    {" 7 ", 7},
                    {"-3", -3},
                    {"0", 0},
                    {"1_000", 1000}};
    for (const auto& c : accepted) EXPECT_EQ(cluster::_parse_n_clusters(c.raw), c.count) << c.raw;
    for (const char* raw : {"", "7.5", "ten", "auto-detect", "99999999999999999999"})
        EXPECT_THROW(cluster::_parse_n_clusters(raw), std::invalid_argument) << raw;
}

// The lines of `out` that refuse an answer, in order.
std::string refusals(const std::string& out) {
    std::string kept;
    std::istringstream lines(out);
    // Keeps only the two refusal messages, so the hint and prompt lines do not count.
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("n-clusters must") || line.starts_with("Enter a whole")) kept += line + "\n";
    return kept;
}

// With bounds 2 and 10, "11", "abc", "1", "4" are refused as out of range, not a number, and out
// of range, before 4 is returned. That makes three refusals.
TEST(ClusterParameters, CountPromptRefusesUntilItFits) {
    const std::string hint =
        "Press Enter to auto-detect the optimal number of clusters (recommended), or\n"
        "enter a value between 2 and 10.\n";
    const struct {
        std::string typed;
        std::optional<long long> count;
        std::string refusals;
    } cases[] = {
        {"\n", std::nullopt, ""},
        {"auto\n", std::nullopt, ""},
        {"2\n", 2, ""},
        {"10\n", 10, ""},
        {"11\nabc\n1\n4\n", 4,
         "n-clusters must be between 2 and 10.\nEnter a whole number, or leave blank for auto.\n"
         "n-clusters must be between 2 and 10.\n"},
    };
    for (const auto& c : cases) {
        // Feeds `typed` as stdin and captures what the prompt writes.
        const tarvo_test::CapturedStandardStreams streams(c.typed);
        EXPECT_EQ(cluster::_prompt_n_clusters(2, 10), c.count) << c.typed;
        const std::string out = streams.out();
        // The hint once, however many answers it takes.
        EXPECT_TRUE(out.starts_with(hint)) << out;
        // Searching from position 1 skips the hint at the start, so any repeat of it would be
        // found.
        EXPECT_EQ(out.find("Press Enter", 1), std::string::npos);
        EXPECT_EQ(refusals(out), c.refusals) << c.typed;
    }
}

// With a minimum above the maximum, no number fits: 5 and 3 are both refused, and only a blank
// answer, meaning auto, ends the prompt.
TEST(ClusterParameters, BoundsThatCannotBeMetLeaveOnlyAuto) {
    const tarvo_test::CapturedStandardStreams streams("5\n3\n\n");
    EXPECT_EQ(cluster::_prompt_n_clusters(6, 4), std::nullopt);
    EXPECT_EQ(refusals(streams.out()), "n-clusters must be between 6 and 4.\nn-clusters must be between 6 and 4.\n");
}

TEST(ClusterParameters, LensPickerOffersTheThreeInOrder) {
    const tarvo_test::CapturedStandardStreams streams("3\n");
    EXPECT_EQ(cluster::_prompt_lens(), "categorical");
    // The captured output shows the default [1] and the typed answer echoed after the prompt.
    EXPECT_EQ(streams.out(), "Clustering lens:\n  1) aggregate\n  2) temporal\n  3) categorical\nChoose 1-3 [1]: 3\n");
}

// Only sensors whose introspection has variable_type exactly "Discrete" are offered, in the order
// of the sensor list. Here "a" is Continuous, "d" differs in case, "e" is not an object and
// "unknown" has no entry. That leaves b and c, and answer 2 picks c.
TEST(ClusterParameters, OnlyDiscreteSensorsAreOffered) {
    const Json introspection = Json::parse(R"({
        "a": {"variable_type": "Continuous"}, "b": {"variable_type": "Discrete"},
        "c": {"variable_type": "Discrete"}, "d": {"variable_type": "discrete"},
        "e": "Discrete", "f": {"variable_type": "Discrete"}})");
    const tarvo_test::CapturedStandardStreams streams("2\n");
    EXPECT_EQ(cluster::_prompt_categorical_variable({"a", "b", "c", "d", "e", "unknown"}, introspection), "c");
    EXPECT_EQ(streams.out(), "Select the discrete column to group by:\n  1) b\n  2) c\nChoose 1-2 [1]: 2\n");

    // One is still asked for.
    const tarvo_test::CapturedStandardStreams one("\n");
    // A blank answer takes the default, the first and only choice.
    EXPECT_EQ(cluster::_prompt_categorical_variable({"f"}, introspection), "f");
    EXPECT_THAT(one.out(), testing::HasSubstr("  1) f\n"));
}

// Empty sensors, only continuous ones, or null introspection all leave no choice.
TEST(ClusterParameters, NoDiscreteSensorEndsTheCommand) {
    const struct {
        std::vector<std::string> sensors;
        Json introspection;
    } cases[] = {
        {{}, Json::object()},
        {{"a"}, Json::parse(R"({"a": {"variable_type": "Continuous"}})")},
        {{"a"}, Json()},
    };
    for (const auto& c : cases) {
        const tarvo_test::CapturedStandardStreams streams;
        // The prompt ends the command with exit status 1, written to stderr, instead of returning
        // a value.
        EXPECT_EQ(tarvo_test::exit_status([&] { cluster::_prompt_categorical_variable(c.sensors, c.introspection); }),
                  1);
        EXPECT_EQ(streams.err(), "There are 0 discrete sensors in the dataset; cannot use the categorical lens.\n");
        EXPECT_EQ(streams.out(), "");
    }
}

}  // namespace
