/*
 * Checks the comma splitter and the plain-text score, stats and suggestion reports of the data
 * commands. Each report test goes through expect_report, which parses a JSON result literal, hands
 * it to a render function while standard output is captured, and compares the captured text
 * exactly, table borders and wrapped lines included. The expected strings show which placeholder
 * each missing or null value falls back to ("N/A", "?", "None" or "-"). They also show that names
 * with bracket markup are printed as they stand.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/term_capture.hpp"

namespace {

namespace data = tarvo_cli::cli::data_commands;
using Json = pytext::ordered_json;

// One report case: a JSON result and the exact text it must print. The result is kept as raw text
// so a failure message can show it.
struct Case {
    const char* result;
    std::string printed;
};

// The capture is declared inside the loop, so each case's text starts empty and one case's output
// cannot leak into the next. A malformed literal makes Json::parse throw, which fails the test
// instead of comparing.
void expect_report(void (*render)(const Json&), const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        tarvo_test::CapturedStandardOutput output;
        render(Json::parse(c.result));
        // Streaming the raw result names the failing case in the report.
        EXPECT_EQ(output.text(), c.printed) << c.result;
    }
}

// The expected lists show that pieces are trimmed, empty pieces are dropped and repeats are
// removed with the first occurrence kept. Matching is case-sensitive, so "A,a,A" gives two pieces.
// Trace for " a, b ,,a,c ": the split gives "a","b","","a","c"; dropping the empty piece gives
// a,b,a,c; dropping the repeat gives a,b,c.
TEST(SplitCommas, TrimsDropsEmptyPiecesAndRepeatsInFirstSeenOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {" a, b ,,a,c ", {"a", "b", "c"}},
        {"mean, p25,,mean", {"mean", "p25"}},
        {",", {}},
        {" , ,", {}},
        {"", {}},
        {"A,a,A", {"A", "a"}},
        {"temp", {"temp"}},
    };
    // The raw input is streamed so a failing row can be told apart.
    for (const auto& [raw, pieces] : cases) EXPECT_EQ(data::_split_commas(raw), pieces) << raw;
}

// A top-level "report" object takes precedence over top-level fields, so the stray score 1 is
// ignored, and without it the result itself is read. A missing score prints N/A and a null one
// prints None. A null report also gives N/A. An integer prints as 100 while 40.0 keeps its
// decimal. [POOR] follows a poor variable's score, and each reason gets its own indented line.
TEST(ScoreReport, PrintsTheOverallAndEachVariablesScoreAsPlainLines) {
    expect_report(data::_render_score,
                  {
                      {"{}", "Data quality score: N/A\n"},
                      {R"({"report": {"data_quality_score": 82.5, "variables": {
                           "temp": {"quality_score": 40.0, "poor_quality": true, "reasons": ["mostly empty", "flat"]},
                           "flow": {"quality_score": 100, "poor_quality": false}}}, "data_quality_score": 1})",
                       "Data quality score: 82.5\n  temp: 40.0 [POOR]\n    - mostly empty\n    - flat\n  flow: 100\n"},
                      // Without "report" the result is the report.
                      {R"({"data_quality_score": 100.0, "variables": {"[b]rpm": {"poor_quality": true}}})",
                       "Data quality score: 100.0\n  [b]rpm: N/A [POOR]\n"},
                      {R"({"data_quality_score": null, "variables": null})", "Data quality score: None\n"},
                      {R"({"report": null})", "Data quality score: N/A\n"},
                  });
}

// The row count defaults to "?", and a missing cycle count gives the "episodes unknown" note.
// "cached": true selects "source: cache". The long header wraps at the terminal width. A null
// sensors entry and an empty actions entry both count as nothing to report. Each non-empty group
// gets its own titled box table.
TEST(StatsReport, PrintsTheHeaderThenATableForSensorsAndForActions) {
    expect_report(data::_render_stats,
                  {
                      {"{}",
                       "Rows: ?  ·  episodes unknown (training can't load it with these roles)  ·\nsource: computed\n"
                       "No sensor or action variables to report.\n"},
                      {R"({"cached": true, "row_count": 0, "cycles": {"count": 12}, "sensors": null, "actions": {}})",
                       "Rows: 0  ·  12 episode(s)  ·  source: cache\nNo sensor or action variables to report.\n"},
                      {R"({"row_count": 9, "cycles": {"count": 2}, "sensors": {"temp": {"kind": "numeric"}}})",
                       "Rows: 9  ·  2 episode(s)  ·  source: computed\n"
                       "Sensors\n"
                       "┏━━━━━━━━━━┳━━━━━━━━━┓\n"
                       "┃ variable ┃ kind    ┃\n"
                       "┡━━━━━━━━━━╇━━━━━━━━━┩\n"
                       "│ temp     │ numeric │\n"
                       "└──────────┴─────────┘\n"},
                  });
}

// "Suggested: x of y" compares recommended counts with current ones, so it can exceed the current
// count (2 of 1). "Keep" counts staged variables kept without appearing in the changes table. The
// closing lines depend on the recommended sensors. None gives "No sensor passed the checks". An
// unchanged staged set gives "nothing to change". Otherwise a core-variable block lists "consider
// adding" names (recommended but not current) and a restaging hint. A null role shows "-", a drop
// without reasons shows "failed checks", and scores 3.0 and 88.0 print as 3 and 88.
TEST(SuggestionReport, ListsTheChangesAndTheSetToKeep) {
    expect_report(data::_render_suggestion,
                  {
                      {"{}",
                       "Rows: ?\nNo changes suggested.\nSuggested: 0 of 0 sensor(s), 0 of 0 action(s).\n"
                       "Keep: 0 of 0 staged variable(s) pass the checks and are not listed above.\n"
                       "No sensor passed the checks.\n"},
                      // Everything staged passes; a datetime column is neither listed nor counted.
                      {R"({"row_count": 0, "columns": {"temp": {"role": "sensor", "eligible": true},
                 "valve": {"role": "action", "eligible": true}, "ts": {"role": "datetime", "eligible": true},
                 "noise": {"eligible": false}},
                 "current": {"sensor_variables": ["temp"], "action_variables": ["valve"]},
                 "recommended": {"sensor_variables": ["temp"], "action_variables": ["valve"]}})",
                       "Rows: 0\nNo changes suggested.\nSuggested: 1 of 1 sensor(s), 1 of 1 action(s).\n"
                       "Keep: 2 of 2 staged variable(s) pass the checks and are not listed above.\n"
                       "Every staged sensor and action passed — nothing to change.\n"},
                      // No suggested sensor ends the report, drops or not.
                      {R"({"columns": {"temp": {"role": "sensor", "quality_score": 3.0}},
                 "current": {"sensor_variables": ["temp"]}, "dropped": {"sensor_variables": ["temp"]}})",
                       "Rows: ?\nSuggested changes\n"
                       "┏━━━━━━━━━━┳━━━━━━━━┳━━━━━━━┳━━━━━━━━━┳━━━━━━━━━━━━━━━┓\n"
                       "┃ variable ┃ role   ┃ score ┃ verdict ┃ reasons       ┃\n"
                       "┡━━━━━━━━━━╇━━━━━━━━╇━━━━━━━╇━━━━━━━━━╇━━━━━━━━━━━━━━━┩\n"
                       "│ temp     │ sensor │     3 │ drop    │ failed checks │\n"
                       "└──────────┴────────┴───────┴─────────┴───────────────┘\n"
                       "Suggested: 0 of 1 sensor(s), 0 of 0 action(s).\n"
                       "Keep: 0 of 1 staged variable(s) pass the checks and are not listed above.\n"
                       "No sensor passed the checks.\n"},
                      // An eligible column without a role brings the block even when nothing staged is dropped.
                      {R"({"columns": {"[b]rpm": {"role": null, "eligible": true, "quality_score": 88.0},
                 "temp": {"role": "sensor", "eligible": true}},
                 "current": {"sensor_variables": ["temp"]}, "recommended": {"sensor_variables": ["temp", "[b]rpm"]}})",
                       "Rows: ?\nSuggested changes\n"
                       "┏━━━━━━━━━━┳━━━━━━┳━━━━━━━┳━━━━━━━━━┳━━━━━━━━━┓\n"
                       "┃ variable ┃ role ┃ score ┃ verdict ┃ reasons ┃\n"
                       "┡━━━━━━━━━━╇━━━━━━╇━━━━━━━╇━━━━━━━━━╇━━━━━━━━━┩\n"
                       "│ [b]rpm   │ -    │    88 │ add     │         │\n"
                       "└──────────┴──────┴───────┴─────────┴─────────┘\n"
                       "Suggested: 2 of 1 sensor(s), 0 of 0 action(s).\n"
                       "Keep: 1 of 1 staged variable(s) pass the checks and are not listed above.\n"
                       "\nSuggested core variables:\n  sensors: temp, [b]rpm\n  actions: -\n  consider adding: [b]rpm\n"
                       "To use them, stage the CSV again under a new name (`tarvo data stage <csv>\n"
                       "--name <name>`) and pick these roles.\n"},
                  });
}

}  // namespace
