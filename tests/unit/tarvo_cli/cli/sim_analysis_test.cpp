// The pieces of `sim analyze` that need no platform: the episode list of
// --episodes, the note of a sensor, and the analysis view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exits/exits.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using Json = pytext::ordered_json;
using testing::HasSubstr;
using testing::Not;

// Renders with a fixed sim label and dataset name, so every expected heading below begins "Sim
// pump [v2] vs dataset pump-line". Only standard output is returned.
std::string view_of(const Json& result) {
    tarvo_test::CapturedStandardStreams streams;
    sim::_render_analysis(result, "pump [v2]", "pump-line");
    return streams.out();
}

// Absent input, or input that is empty once trimmed, means "no list" (nullopt) rather than an
// error. Pieces are split on commas, trimmed, and empty pieces dropped. A repeated index keeps
// only its first place, and leading zeros parse, so "3, 1,3,,007" gives {3, 1, 7}.
TEST(SimAnalyzeEpisodes, ReadsEachIndexOnceInItsFirstPlace) {
    const struct {
        std::optional<std::string> raw;
        std::optional<std::vector<long long>> episodes;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \t", std::nullopt},
        {"3, 1,3,,007", std::vector<long long>{3, 1, 7}},
        {" 0 ", std::vector<long long>{0}},
        {"5,", std::vector<long long>{5}},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::_parse_episodes(c.raw), c.episodes) << c.raw.value_or("<none>");
}

// Input with commas but no pieces reports that no indices were given. Otherwise the first bad
// piece is quoted whole after trimming. Splitting is only on commas, so "1, 2 3" fails on "2 3".
// Signs, decimals and numbers too big for a long long are all refused. Every refusal names
// --episodes as its parameter.
TEST(SimAnalyzeEpisodes, RefusesWhatIsNoIndexWithTheFirstBadPiece) {
    const struct {
        const char* raw;
        const char* message;
    } cases[] = {
        {",,", "no episode indices given"},
        {" , ", "no episode indices given"},
        {"-1", "'-1' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {"1,x,-2", "'x' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {"1.5", "'1.5' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {"+2", "'+2' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {"1, 2 3", "'2 3' is not a non-negative episode index (expected e.g. 0,3,7)"},
        {"99999999999999999999", "'99999999999999999999' is not a non-negative episode index (expected e.g. 0,3,7)"},
    };
    for (const auto& c : cases) {
        // A call that returns fails the case. Any exception other than UsageError escapes and
        // fails the whole test.
        try {
            sim::_parse_episodes(std::string(c.raw));
            ADD_FAILURE() << c.raw << " was accepted";
        } catch (const exits::UsageError& error) {
            EXPECT_EQ(error.message, c.message);
            EXPECT_EQ(error.param, "--episodes");
        }
    }
}

// An absent or zero scored_points gives "no non-zero ground truth". A positive zero_truth_points
// count adds its own piece. A clipped fraction is shown as a rounded whole percent, so 0.004 still
// prints "0%". A fraction of exactly 0 or an absent one adds nothing. Pieces are joined with "; ",
// and all absent gives an empty note.
TEST(SimAnalysisView, SensorNoteSaysWhatWasLeftOutOfTheScore) {
    const struct {
        const char* stats;
        const char* note;
    } cases[] = {
        {R"({})", "no non-zero ground truth"},
        {R"({"scored_points": 0, "zero_truth_points": 9})", "no non-zero ground truth"},
        {R"({"scored_points": 40, "zero_truth_points": 3, "clipped_fraction": 0.25})",
         "3 zero-truth rows skipped; 25% clipped to sim bounds"},
        {R"({"scored_points": 40, "zero_truth_points": 0, "clipped_fraction": 0.004})", "0% clipped to sim bounds"},
        {R"({"scored_points": 40, "clipped_fraction": 0})", ""},
        {R"({"clipped_fraction": 0.5})", "no non-zero ground truth; 50% clipped to sim bounds"},
    };
    for (const auto& c : cases) EXPECT_EQ(sim::_sensor_note(Json::parse(c.stats)), c.note) << c.stats;
}

// With no n_episodes the total shows as "?". A rows value of cluster_subset adds "(cluster
// subset)". Missing episodes are listed with the hint to drop --cached-only. An empty analyzed
// list ends the view before any table.
TEST(SimAnalysisView, AnEmptyResultSaysNothingIsAnalyzed) {
    EXPECT_EQ(view_of(Json::object()),
              "Sim pump [v2] vs dataset pump-line: 0 of ? episodes analyzed\n"
              "Nothing analyzed yet: pass --episodes or --all.\n");
    EXPECT_EQ(view_of(Json::parse(R"({"dataset": {"n_episodes": 12, "rows": "cluster_subset"},
                                      "coverage": {"analyzed": [], "missing": [3, 7]}})")),
              "Sim pump [v2] vs dataset pump-line (cluster subset): 0 of 12 episodes analyzed\n"
              "Not analyzed yet: 3, 7 (drop --cached-only)\n"
              "Nothing analyzed yet: pass --episodes or --all.\n");
}

// One result that reaches every section. It has 2 of 4 episodes analyzed, one of them computed
// now. has_metadata is false, so the raw-models line shows. Sensor names and a warning contain
// brackets, and one per-episode value is null. Of the two relationships only one is "reliable".
const char* const k_full = R"({
    "status": "analyzed",
    "dataset": {"n_episodes": 4},
    "coverage": {"analyzed": [0, 1], "computed": [1], "missing": []},
    "sim": {"has_metadata": false},
    "sensors": {
        "temp": {"mean_error_percent": 4.999, "error_std_percent": 1.25, "mae": 0.5, "rmse": 12345.6,
                 "pearson_r": 0.98, "scored_points": 40, "zero_truth_points": 3, "clipped_fraction": 0.25},
        "[flow]": {"mean_error_percent": 20.0, "scored_points": 12}
    },
    "per_episode": [
        {"episode": 0, "n_rows": 10, "sensors": {"temp": {"mean_error_percent": 5.0}}},
        {"episode": 1, "sensors": {"temp": {"mean_error_percent": null}, "[flow]": {"mean_error_percent": 21.5}}}
    ],
    "simulator_validation": {
        "evaluation": {"score_percent": 83.5},
        "relationships": {"pair_count": 6, "results": [
            {"assessment": "reliable", "action_name": "valve", "sensor_name": "temp", "direction": "up",
             "strength": "strong", "best_lag_steps": 2},
            {"assessment": "weak"}
        ]}
    },
    "warnings": ["slow [red]node[/red]"]
})";

// The rmse of 12345.6 prints in exponent form as 1.235e+04, while 0.5 prints as is. Values a
// sensor lacks print "-". The note wraps inside its column. The only relationship listed is the
// one assessed "reliable", so the count reads 1 of 6.
TEST(SimAnalysisView, AFullResultShowsEveryTableInOrder) {
    // 4.999 shows as 5.00; brackets from the node print as they are.
    EXPECT_EQ(view_of(Json::parse(k_full)),
              "Sim pump [v2] vs dataset pump-line: 2 of 4 episodes analyzed (1 rolled out now)\n"
              "raw models, no bound clipping\n"
              "Rollout error by sensor\n"
              "┏━━━━━━━━━━┳━━━━━━━━━━━━━━┳━━━━━━━┳━━━━━┳━━━━━━━━━━━┳━━━━━━┳━━━━┳━━━━━━━━━━━━━━┓\n"
              "┃ variable ┃ mean % error ┃ std % ┃ mae ┃      rmse ┃    r ┃  n ┃ note         ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━━━━━━━╇━━━━━━━╇━━━━━╇━━━━━━━━━━━╇━━━━━━╇━━━━╇━━━━━━━━━━━━━━┩\n"
              "│ temp     │         5.00 │  1.25 │ 0.5 │ 1.235e+04 │ 0.98 │ 40 │ 3 zero-truth │\n"
              "│          │              │       │     │           │      │    │ rows         │\n"
              "│          │              │       │     │           │      │    │ skipped; 25% │\n"
              "│          │              │       │     │           │      │    │ clipped to   │\n"
              "│          │              │       │     │           │      │    │ sim bounds   │\n"
              "│ [flow]   │        20.00 │     - │   - │         - │    - │ 12 │              │\n"
              "└──────────┴──────────────┴───────┴─────┴───────────┴──────┴────┴──────────────┘\n"
              "Mean % error by episode\n"
              "┏━━━━━━━━━┳━━━━━━┳━━━━━━┳━━━━━━━━┓\n"
              "┃ episode ┃ rows ┃ temp ┃ [flow] ┃\n"
              "┡━━━━━━━━━╇━━━━━━╇━━━━━━╇━━━━━━━━┩\n"
              "│       0 │   10 │ 5.00 │      - │\n"
              "│       1 │    - │    - │  21.50 │\n"
              "└─────────┴──────┴──────┴────────┘\n"
              "Score 83.5; 1 of 6 action/sensor relationships reproduced by the sim.\n"
              "Reproduced relationships\n"
              "┏━━━━━━━━┳━━━━━━━━┳━━━━━━━━━━━┳━━━━━━━━━━┳━━━━━┓\n"
              "┃ action ┃ sensor ┃ direction ┃ strength ┃ lag ┃\n"
              "┡━━━━━━━━╇━━━━━━━━╇━━━━━━━━━━━╇━━━━━━━━━━╇━━━━━┩\n"
              "│ valve  │ temp   │ up        │ strong   │ 2   │\n"
              "└────────┴────────┴───────────┴──────────┴─────┘\n"
              "warning: slow [red]node[/red]\n");
}

// 20 rows is the most the episode table allows (k_max_episode_rows). With 21 the whole table is
// left out, not cut short. For 20, the last row is episode 19 with 5 rows and no temp value.
TEST(SimAnalysisView, TheEpisodeTableOnlyUpToTwentyEpisodes) {
    for (const int episodes : {20, 21}) {
        Json result = Json::parse(R"({"coverage": {"analyzed": [0]}, "sensors": {"temp": {"scored_points": 1}}})");
        for (int i = 0; i < episodes; ++i)
            result["per_episode"].push_back({{"episode", i}, {"n_rows", 5}, {"sensors", Json::object()}});
        const std::string view = view_of(result);
        if (episodes == 20) {
            EXPECT_THAT(view, HasSubstr("Mean % error by episode"));
            EXPECT_THAT(view, HasSubstr("│      19 │    5 │    - │"));
        } else {
            EXPECT_THAT(view, Not(HasSubstr("Mean % error by episode")));
        }
    }
}

// A null score_percent prints "-". With no reliable result the count is 0 and no relationships
// table follows. A has_metadata of null, unlike false, prints no raw-models line.
TEST(SimAnalysisView, RelationshipsWithoutScoreOrReproductionPrintOnlyTheScoreLine) {
    const std::string view = view_of(Json::parse(R"({
        "coverage": {"analyzed": [0]}, "sim": {"has_metadata": null},
        "simulator_validation": {"evaluation": {"score_percent": null},
                                 "relationships": {"pair_count": 6, "results": [{"assessment": "weak"}]}}})"));
    EXPECT_THAT(view, HasSubstr("Score -; 0 of 6 action/sensor relationships reproduced by the sim.\n"));
    EXPECT_THAT(view, Not(HasSubstr("Reproduced relationships")));
    EXPECT_THAT(view, Not(HasSubstr("raw models")));
}

// Each block lacks something the score line reads: evaluation, score_percent or pair_count, or a
// result's assessment. Rendering then throws std::invalid_argument. The sensor table printed
// before that point stays on standard output.
TEST(SimAnalysisView, ARelationshipBlockWithoutItsMembersEndsTheView) {
    for (const char* validation : {R"({"relationships": {"pair_count": 1, "results": []}})",
                                   R"({"evaluation": {}, "relationships": {"results": []}})",
                                   R"({"evaluation": {}, "relationships": {"pair_count": 1, "results": [{}]}})"}) {
        // One analyzed episode gets the view past the "Nothing analyzed yet" stop and into the
        // tables.
        Json result = {{"coverage", {{"analyzed", {0}}}}};
        result["simulator_validation"] = Json::parse(validation);
        tarvo_test::CapturedStandardStreams streams;
        EXPECT_THROW(sim::_render_analysis(result, "s", "d"), std::invalid_argument) << validation;
        EXPECT_THAT(streams.out(), HasSubstr("Rollout error by sensor")) << validation;
    }
}

}  // namespace
