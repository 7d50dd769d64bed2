/*
 * Tests the prune helpers: mapping staged variables to roles, rendering a prune preview, and
 * prompting for new window, threshold and keep-percent values. report() captures what
 * _render_prune_report prints for a result and a role map. dropping() builds a preview with a
 * chosen number of dropped episodes so the episode table's cutoff can be probed. The prompt tests
 * script the typed input through CapturedStandardOutput and compare both the returned JSON and the
 * full prompt transcript.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/term_capture.hpp"

namespace {

namespace data = tarvo_cli::cli::data_commands;
using Json = pytext::ordered_json;

// The outliers table printed when a result has no "columns": the header and closing border with no
// rows. It is shared by the tests whose results omit columns.
const char* const k_outliers_header =
    "Outliers\n"
    "┏━━━━━━━━━━┳━━━━━━┳━━━━━━━━━┳━━━━━━━━━━┳━━━┳━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
    "┃ variable ┃ role ┃ checked ┃ outliers ┃ % ┃ example rows (0-based) ┃\n"
    "┡━━━━━━━━━━╇━━━━━━╇━━━━━━━━━╇━━━━━━━━━━╇━━━╇━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
    "└──────────┴──────┴─────────┴──────────┴───┴────────────────────────┘\n";

// With the default empty role map, every column prints "-" as its role.
std::string report(const Json& result, const data::Roles& roles = {}) {
    tarvo_test::CapturedStandardOutput output;
    data::_render_prune_report(result, roles);
    return output.text();
}

// A preview result that drops `count` episodes numbered from 1.
Json dropping(int count) {
    // Fixed parameters give a known header. rows_with_outliers is nonzero, so the episode section
    // is printed.
    Json result = {{"row_count", 100},        {"window", 20},  {"threshold", 3.5}, {"keep_pct", 50.0},
                   {"rows_with_outliers", 9}, {"episodes", 30}};
    // Starting from an empty array keeps the key present even when count is 0.
    result["dropped_episodes"] = Json::array();
    for (int i = 1; i <= count; ++i) result["dropped_episodes"].push_back({{"episode", i}});
    return result;
}

// The action list is applied first and the sensor list second, so a name in both ends up as a
// sensor. A null list, a null document and an empty object all give an empty map.
TEST(PruneRoles, ActionsThenSensorsSoANameInBothIsASensor) {
    EXPECT_EQ(data::_prune_roles(Json::parse(R"({"action_variables": ["valve", "both"],
                                                   "sensor_variables": ["temp", "both"]})")),
              (data::Roles{{"both", "sensor"}, {"temp", "sensor"}, {"valve", "action"}}));
    EXPECT_EQ(data::_prune_roles(Json::parse(R"({"sensor_variables": null})")), data::Roles{});
    EXPECT_EQ(data::_prune_roles(Json()), data::Roles{});
    EXPECT_EQ(data::_prune_roles(Json::object()), data::Roles{});
}

// In an empty result each missing parameter prints "?", a missing keep prints "-%", and cycle
// seams default to 0.
TEST(PruneReport, WithoutFindingsItShowsTheParametersAndAnEmptyTable) {
    EXPECT_EQ(report(Json::object()),
              std::string("Rows: ?  ·  window=?  ·  threshold=?  ·  keep=-%  ·  cycle seams: 0\n") + k_outliers_header +
                  "No outliers found with these parameters.\n");
    // Nothing flagged: no episode lines, whatever the node lists.
    Json quiet = dropping(3);
    // With zero rows flagged no episode lines appear, although three episodes are listed. The
    // threshold 3.0 keeps its decimal while keep_pct 50.0 prints as 50.
    quiet["rows_with_outliers"] = 0;
    quiet["cycle_seams"] = 61;
    quiet["threshold"] = 3.0;
    EXPECT_EQ(report(quiet),
              std::string("Rows: 100  ·  window=20  ·  threshold=3.0  ·  keep=50%  ·  cycle seams: 61\n") +
                  k_outliers_header + "No outliers found with these parameters.\n");
}

// A column found in the role map shows that role and any other shows "-". The percentage is
// rounded to three decimals (3.14159 becomes 3.142) and 0.0 prints as 0. Empty example rows show
// "-". Skipped columns follow the table with their reason as it stands. No dropped episodes gives
// "drops none". Column widths grow to fit "sensor" and "3.142".
TEST(PruneReport, ColumnsShowTheirRoleAndSkippedColumnsTheirReason) {
    const Json result = Json::parse(R"({"row_count": 10, "window": 5, "threshold": 2, "keep_pct": 75.0,
        "columns": {"temp": {"checked": 10, "outliers": 1, "pct": 3.14159, "example_rows": [4, 7]},
                    "[b]x": {"checked": 10, "outliers": 0, "pct": 0.0, "example_rows": []}},
        "skipped": {"ts": "not [numeric]"}, "rows_with_outliers": 1, "episodes": 2, "dropped_episodes": []})");
    EXPECT_EQ(report(result, {{"temp", "sensor"}}),
              "Rows: 10  ·  window=5  ·  threshold=2  ·  keep=75%  ·  cycle seams: 0\n"
              "Outliers\n"
              "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━━━━┳━━━━━━━━━━┳━━━━━━━┳━━━━━━━━━━━━━━━━━━━━━━━━┓\n"
              "┃ variable ┃ role   ┃ checked ┃ outliers ┃     % ┃ example rows (0-based) ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━━━━╇━━━━━━━━━━╇━━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━━━┩\n"
              "│ temp     │ sensor │      10 │        1 │ 3.142 │ 4, 7                   │\n"
              "│ [b]x     │ -      │      10 │        0 │     0 │ -                      │\n"
              "└──────────┴────────┴─────────┴──────────┴───────┴────────────────────────┘\n"
              "  skipped ts: not [numeric]\n"
              "1 of 10 rows contain at least one outlier.\n"
              "Keeping 75% of 2 episode(s) drops none.\n");
}

// Ten dropped episodes are all listed with no "more." line. With eleven, rows stop at episode 10
// and "... and 1 more." follows the table. The summary sentence wraps at the terminal width.
TEST(PruneReport, TheEpisodeTableShowsTheFirstTenAndCountsTheRest) {
    const std::string ten = report(dropping(10));
    const std::string eleven = report(dropping(11));
    EXPECT_NE(ten.find("Keeping 50% of 30 episode(s) drops 10 with the highest outlier-row rate (?\nrows).\n"),
              std::string::npos)
        << ten;
    EXPECT_EQ(ten.find("more."), std::string::npos);
    EXPECT_NE(eleven.find("│      10 │"), std::string::npos);
    EXPECT_EQ(eleven.find("│      11 │"), std::string::npos);
    EXPECT_TRUE(eleven.ends_with("└─────────┴─────────────────────┴──────┴──────────────┴───┘\n... and 1 more.\n"))
        << eleven;
}

TEST(TypePruneParams, OffersTheValuesOfTheLastRunAndRefusesWhatIsOutOfBounds) {
    // The script is read in order. For window, 1 is below the minimum of 2, 2.5 is not whole and 2
    // is accepted. For threshold, 0 and nan are refused as not greater than 0, and an empty line
    // takes the default. For keep, 100.5 is over 100 and 100 is accepted.
    tarvo_test::CapturedStandardOutput output("1\n2.5\n2\n0\nnan\n\n100.5\n100\n");
    const Json typed = data::_type_prune_params({{"window", 20}, {"threshold", 3.14159265}, {"keep_pct", 75.0}});
    // The threshold default is offered as 3.14159, and Enter returns that shown value rather than
    // 3.14159265. The accepted keep value comes back as the double 100.0.
    EXPECT_EQ(typed, (Json{{"window", 2}, {"threshold", 3.14159}, {"keep_pct", 100.0}}));
    EXPECT_EQ(output.text(),
              "Lower values are more aggressive, higher values more conservative.\n"
              "window [20]: 1\nwindow must be at least 2.\nwindow [20]: 2.5\nEnter a whole number.\nwindow [20]: 2\n"
              "threshold [3.14159]: 0\nthreshold must be greater than 0.\nthreshold [3.14159]: nan\n"
              "threshold must be greater than 0.\nthreshold [3.14159]: \n"
              "keep % [75]: 100.5\nkeep % must be at most 100.\nkeep % [75]: 100\n");
}

// A result missing keep_pct, or with a string window, throws before any prompt is printed. No
// input is consumed and the captured output stays empty.
TEST(TypePruneParams, AReportWithoutTheValuesItUsedIsAnError) {
    tarvo_test::CapturedStandardOutput output("30\n\n\n");
    EXPECT_THROW(data::_type_prune_params({{"window", 20}, {"threshold", 3.5}}), std::invalid_argument);
    EXPECT_THROW(data::_type_prune_params({{"window", "20"}, {"threshold", 3.5}, {"keep_pct", 75}}),
                 std::invalid_argument);
    EXPECT_EQ(output.text(), "");
}

// Each window value is offered in the same form the node sent it. 20 and 20.0 are whole, so Enter
// alone keeps them. For 20.5, 1e300 and the largest uint64, Enter alone draws "Enter a whole
// number." until a value is typed.
TEST(TypePruneParams, AWindowIsOfferedAsTheNodeSentItAndOnlyAWholeOneIsKeptWithEnter) {
    struct Case {
        Json window;        // as the last preview reported it
        std::string shown;  // the prompt's default
        bool kept;          // whether Enter alone takes it
    };
    const Case cases[] = {
        {Json(20), "20", true},
        {Json(20.0), "20", true},
        {Json(20.5), "20.5", false},
        {Json(1e300), "1e+300", false},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615", false},
    };
    for (const Case& c : cases) {
        // A kept window needs one Enter per prompt (three). Otherwise two refused Enters come
        // first, then 7, then Enters for threshold and keep.
        tarvo_test::CapturedStandardOutput output(c.kept ? "\n\n\n" : "\n\n7\n\n\n");
        const Json typed = data::_type_prune_params({{"window", c.window}, {"threshold", 3}, {"keep_pct", 75}});
        // The integers 3 and 75 given for threshold and keep come back as doubles.
        EXPECT_EQ(typed, (Json{{"window", c.kept ? 20 : 7}, {"threshold", 3.0}, {"keep_pct", 75.0}})) << c.shown;
        const std::string prompt = "window [" + c.shown + "]: ";
        const std::string asked =
            c.kept ? prompt + "\n"
                   : prompt + "\nEnter a whole number.\n" + prompt + "\nEnter a whole number.\n" + prompt + "7\n";
        EXPECT_EQ(output.text(), "Lower values are more aggressive, higher values more conservative.\n" + asked +
                                     "threshold [3]: \nkeep % [75]: \n")
            << c.shown;
    }
}

}  // namespace
