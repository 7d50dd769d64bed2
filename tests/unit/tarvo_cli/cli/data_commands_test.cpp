/*
 * Checks the data command group. It covers the table of eight subcommands and how each hands its
 * parsed values to a callback, plus the usage errors and help texts. It also covers report-cell
 * formatting, the statistics table, the interactive number prompts, the episode summary line, and
 * the CSV check that counts rows and digests the file in one read. Table tests declare only the
 * commands under test through a Declare function, run them as `tarvo data ...` through the support
 * runner and catch the values in lambdas. The remaining tests call the internal helpers directly.
 */
#include "tarvo_cli/cli/data/commands.hpp"
#include "tarvo_cli/cli/data/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <fstream>

#include "digest/digest.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "term/terminal.hpp"

namespace {

namespace data = tarvo_cli::cli::data_commands;
using data::Json;
using testing::HasSubstr;

using Outcome = tarvo_test::CommandOutcome;
using Declare = tarvo_test::DeclareCommands;
using tarvo_test::rendered;

// `tarvo data ARGS...` over a whole group or over the commands `declare` adds.
Outcome run(std::shared_ptr<CLI::App> group, std::vector<const char*> args) {
    // Runs a full group, such as the one data::cli() builds.
    return tarvo_test::run_group(std::move(group), std::move(args));
}
Outcome run(const Declare& declare, std::vector<const char*> args) {
    // Runs only the commands `declare` adds, under the group word "data".
    return tarvo_test::run_commands("data", declare, std::move(args));
}
// The wide default keeps each help line unwrapped so it can be matched as one substring. Width 80
// is passed where the wrapping itself is checked.
std::string help_of(const Declare& declare, const char* word, int width = 1000) {
    return tarvo_test::command_help("data", declare, word, width);
}

// A mistyped command word gives status 2 and the framework's "No such command" error.
TEST(DataTable, HoldsTheEightCommandsInOrderUnderTheirWords) {
    const auto group = data::cli();
    std::vector<std::string> words;
    for (const CLI::App* command : group->get_subcommands([](CLI::App*) { return true; }))
        words.push_back(command->get_name());
    EXPECT_EQ(words,
              (std::vector<std::string>{"stage", "list", "unstage", "score", "stats", "suggest", "prune", "split"}));
    const Outcome wrong_word = run(data::cli(), {"list_datasets"});
    EXPECT_EQ(wrong_word.status, 2);
    EXPECT_THAT(wrong_word.err, HasSubstr("Error: No such command 'list_datasets'."));
}

// "--name" with an empty value gives an empty string, not nullopt. A repeated --name keeps the
// last value, and options may come before the path.
TEST(DataTable, StageTakesAPathAndAnOptionalName) {
    std::vector<std::pair<std::string, data::OptionalText>> calls;
    const Declare group = [&](CLI::App& g) {
        data::declare_stage(g, [&](const data::Path& path, const data::OptionalText& name) {
            calls.emplace_back(path.string(), name);
        });
    };
    EXPECT_EQ(run(group, {"stage", "a.csv"}).status, 0);
    EXPECT_EQ(run(group, {"stage", "a.csv", "--name", ""}).status, 0);
    EXPECT_EQ(run(group, {"stage", "--name", "x", "b.csv", "--name=y"}).status, 0);
    const auto expected =
        std::vector<std::pair<std::string, data::OptionalText>>{{"a.csv", std::nullopt}, {"a.csv", ""}, {"b.csv", "y"}};
    EXPECT_EQ(calls, expected);

    // A missing PATH gives status 2 with usage text, and no callback runs, so calls stays at
    // three.
    const Outcome missing = run(group, {"stage"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "Usage: tarvo data stage [OPTIONS] PATH\nTry 'tarvo data stage --help' for help.\n\n"
              "Error: Missing argument 'PATH'.\n");
    EXPECT_EQ(calls.size(), 3u);

    EXPECT_EQ(help_of(group, "stage", 80),
              "Usage: tarvo data stage [OPTIONS] PATH\n\n"
              "  Stage a CSV as a named dataset on the local compute node.\n\n"
              "  The CSV is cleaned and stored on the node's persistent volume; the portal\n"
              "  records only a pointer plus the dataset's schema. Every other `tarvo data`\n"
              "  / `tarvo sim` / `tarvo cluster` command then references it by name.\n"
              "  Staging a CSV that was unstaged from this node reattaches that dataset.\n\n"
              "Arguments:\n"
              "  PATH  Path to the CSV file\n\n"
              "Options:\n"
              "  --name TEXT  Dataset name (prompted if omitted; defaults to the CSV filename)\n"
              "  --help       Show this message and exit.\n");
}

// The --metrics text is handed over raw, with no splitting, trimming or de-duplication, and is
// nullopt when absent. Prune values are not range-checked here, so window 1, threshold 0 and keep
// 150 all pass.
TEST(DataTable, AnalysisCommandsHandOverTheirValuesAsGiven) {
    std::vector<std::string> refs;
    data::OptionalText metrics;
    data::PruneArgs prune;
    data::SplitArgs split;
    const Declare group = [&](CLI::App& g) {
        data::declare_score(g, [&](const std::string& ref) { refs.push_back("score " + ref); });
        data::declare_stats(g, [&](const std::string& ref, const data::OptionalText& m) {
            refs.push_back("stats " + ref);
            metrics = m;
        });
        data::declare_suggest(g, [&](const std::string& ref) { refs.push_back("suggest " + ref); });
        data::declare_prune(g, [&](const data::PruneArgs& args) { prune = args; });
        data::declare_split(g, [&](const data::SplitArgs& args) { split = args; });
    };

    EXPECT_EQ(run(group, {"score", "pump"}).status, 0);
    EXPECT_EQ(run(group, {"suggest", "pump"}).status, 0);
    EXPECT_EQ(run(group, {"stats", "pump", "--metrics", " mean, p25,,mean"}).status, 0);
    EXPECT_EQ(metrics, " mean, p25,,mean");
    EXPECT_EQ(run(group, {"stats", "pump"}).status, 0);
    EXPECT_EQ(metrics, std::nullopt);
    EXPECT_EQ(refs, (std::vector<std::string>{"score pump", "suggest pump", "stats pump", "stats pump"}));

    // No bounds at the entry: the prune loop gets what was typed.
    EXPECT_EQ(
        run(group, {"prune", "pump", "--window", "1", "--threshold", "0", "--keep", "150", "--columns", "a,b"}).status,
        0);
    EXPECT_EQ(prune.ref, "pump");
    EXPECT_EQ(prune.window, 1);
    EXPECT_EQ(prune.threshold, 0.0);
    EXPECT_EQ(prune.keep, 150.0);
    EXPECT_EQ(prune.name, std::nullopt);
    EXPECT_EQ(prune.columns, "a,b");

    // Repeated --when and --remove options are gathered in order, and both forms of --remove are
    // accepted.
    EXPECT_EQ(run(group, {"split", "pump", "--when", "a > 1", "--remove", "2", "--when", "b", "--remove=5", "--list",
                          "--name", "cut"})
                  .status,
              0);
    EXPECT_EQ(split.when, (std::vector<std::string>{"a > 1", "b"}));
    EXPECT_EQ(split.remove, (std::vector<long long>{2, 5}));
    EXPECT_TRUE(split.list_rules);
    EXPECT_EQ(split.name, "cut");
    // Without these options the lists are nullopt, not empty vectors, and list_rules is false.
    EXPECT_EQ(run(group, {"split", "pump"}).status, 0);
    EXPECT_EQ(split.when, std::nullopt);
    EXPECT_EQ(split.remove, std::nullopt);
    EXPECT_FALSE(split.list_rules);
}

TEST(DataTable, ValuesThatDoNotConvertAreUsageErrors) {
    bool ran = false;
    const Declare group = [&](CLI::App& g) {
        data::declare_prune(g, [&](const data::PruneArgs&) { ran = true; });
        data::declare_split(g, [&](const data::SplitArgs&) { ran = true; });
    };
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    // --remove is bounded below at 1. --list has no negated form. Every case ends with status 2,
    // and `ran` staying false shows no callback ran on any usage error.
    const Case cases[] = {
        {{"prune", "r", "--window", "2.5"}, "Invalid value for '--window': '2.5' is not a valid integer."},
        {{"prune", "r", "--keep", "abc"}, "Invalid value for '--keep': 'abc' is not a valid float."},
        {{"prune", "r", "--threshold", "inf"}, "Invalid value for '--threshold': 'inf' is not a finite number."},
        {{"split", "r", "--remove", "0"}, "Invalid value for '--remove': 0 is not in the range x>=1."},
        {{"split", "r", "--remove", "two"}, "Invalid value for '--remove': 'two' is not a valid integer."},
        {{"split", "r", "--list", "--no-list"}, "No such option: --no-list"},
        {{"split"}, "Missing argument 'REF'."},
    };
    for (const Case& c : cases) {
        const Outcome o = run(group, c.args);
        EXPECT_EQ(o.status, 2) << c.error;
        EXPECT_THAT(o.err, testing::EndsWith("Error: " + c.error + "\n"));
    }
    EXPECT_FALSE(ran);
}

TEST(DataTable, HelpTextsOfTheAnalysisCommands) {
    const Declare group = [](CLI::App& g) {
        data::declare_prune(g, [](const data::PruneArgs&) {});
        data::declare_split(g, [](const data::SplitArgs&) {});
    };
    // All three prune options end with this same default text.
    const std::string ending = " (default: the compute node's, shown in the report; lower is more aggressive)\n";
    const std::string prune = help_of(group, "prune");
    EXPECT_THAT(prune, HasSubstr("  --window INTEGER   Baseline size: how many preceding values each value is "
                                 "compared against" +
                                 ending));
    EXPECT_THAT(prune, HasSubstr("  --threshold FLOAT  Distance from the baseline median, in robust sigmas (MAD x "
                                 "1.4826), that counts as an outlier" +
                                 ending));
    EXPECT_THAT(prune, HasSubstr("  --keep FLOAT       Percent of episodes (cycles) to keep, ranked by the share of "
                                 "their rows that hold an outlier; the rest are dropped" +
                                 ending));
    const std::string split = help_of(group, "split", 80);
    EXPECT_THAT(split, HasSubstr("  Rules are written in Python expression syntax:\n"
                                 "    columns     curr[\"name\"], prev[\"name\"]\n"
                                 "    values      numbers, \"text\", True, False, duration(\"1h\")\n"
                                 "    operators   + - * /   == != < <= > >=   and or not   abs(x)\n\n"
                                 "  Examples:\n"
                                 "    --when 'curr[\"ts\"] - prev[\"ts\"] > duration(\"1h\")'\n"));
    EXPECT_THAT(split, HasSubstr("  --list            Show the saved rules and the split dataset\n"));
}

// Null becomes "-" and booleans are written True and False. Floats get four significant digits in
// %g style: 99999.0 becomes "1e+05", 12345.678 becomes "1.235e+04", 1234.0 becomes "1234", and
// 0.000123456 becomes "0.0001235". Text is kept as typed, brackets included.
TEST(DataFormat, CellsAsTheReportsShowThem) {
    struct Case {
        Json value;
        std::string cell;
    };
    const Case cases[] = {
        {Json(), "-"},
        {true, "True"},
        {false, "False"},
        {3, "3"},
        {0.5, "0.5"},
        {1234.0, "1234"},
        {99999.0, "1e+05"},
        {0.123456, "0.1235"},
        {12345.678, "1.235e+04"},
        {2.0, "2"},
        {0.000123456, "0.0001235"},
        {"a [b]", "a [b]"},
    };
    for (const Case& c : cases) EXPECT_EQ(data::_fmt(c.value), c.cell) << c.value.dump();
}

// After variable and kind, the table shows only the statistics some variable holds, in a fixed
// order (min, max, p75, nulls, unique) and not in the JSON key order. null_count is shown as nulls
// and n_unique as unique. skew is not shown. Missing or null values print "-", and numbers are
// right-aligned.
TEST(DataStatsTable, ShowsTheHeldStatisticsInHeaderOrder) {
    const Json variables = Json::parse(R"({
        "temp": {"kind": "Continuous", "stats": {"n_unique": 40, "p75": 21.25, "max": 30.0, "null_count": 0,
                                                  "skew": 0.1, "min": null}},
        "[flow]": {"stats": {"max": 2.5, "min": 0.000123456}},
        "mode": {"kind": "Discrete"}})");
    EXPECT_EQ(rendered(data::_render_table("Sensors", variables)),
              "Sensors\n"
              "┏━━━━━━━━━━┳━━━━━━━━━━━━┳━━━━━━━━━━━┳━━━━━┳━━━━━━━┳━━━━━━━┳━━━━━━━━┓\n"
              "┃ variable ┃ kind       ┃       min ┃ max ┃   p75 ┃ nulls ┃ unique ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━━━━━╇━━━━━━━━━━━╇━━━━━╇━━━━━━━╇━━━━━━━╇━━━━━━━━┩\n"
              "│ temp     │ Continuous │         - │  30 │ 21.25 │     0 │     40 │\n"
              "│ [flow]   │ -          │ 0.0001235 │ 2.5 │     - │     - │      - │\n"
              "│ mode     │ Discrete   │         - │   - │     - │     - │      - │\n"
              "└──────────┴────────────┴───────────┴─────┴───────┴───────┴────────┘\n");
}

// With no statistics anywhere, only the two name columns remain. An empty object renders zero
// rows.
TEST(DataStatsTable, WithoutStatisticsOnlyNameAndKind) {
    EXPECT_EQ(rendered(data::_render_table("Actions", Json::parse(R"({"valve": {"kind": "Discrete"}, "pump": {}})"))),
              "Actions\n"
              "┏━━━━━━━━━━┳━━━━━━━━━━┓\n"
              "┃ variable ┃ kind     ┃\n"
              "┡━━━━━━━━━━╇━━━━━━━━━━┩\n"
              "│ valve    │ Discrete │\n"
              "│ pump     │ -        │\n"
              "└──────────┴──────────┘\n");
    EXPECT_EQ(data::_render_table("Actions", Json::object()).row_count(), 0u);
}

// "2.5" is refused as not whole, and "1" is below the minimum of 2. "2" is accepted, and an empty
// line returns the default 5 shown in brackets.
TEST(DataPrompts, WholeNumbersAtLeastTheMinimum) {
    const tarvo_test::CapturedStandardStreams s("2.5\n1\n2\n\n");
    EXPECT_EQ(data::_prompt_int("window", 5, 2), 2);
    EXPECT_EQ(data::_prompt_int("window", 5, 2), 5);
    EXPECT_EQ(s.out(),
              "window [5]: 2.5\nEnter a whole number.\nwindow [5]: 1\nwindow must be at least 2.\nwindow [5]: 2\n"
              "window [5]: \n");
}

// The maximum is inclusive. "1e1" is accepted as 10, while 0 and nan both fail the above-zero
// check. An empty line returns the default 75.
TEST(DataPrompts, NumbersAboveZeroAndAtMostTheMaximum) {
    const tarvo_test::CapturedStandardStreams s("abc\n0\nnan\n100.5\n1e1\n100\n\n");
    EXPECT_EQ(data::_prompt_float("keep %", 75.0, 100.0), 10.0);
    EXPECT_EQ(data::_prompt_float("keep %", 75.0, 100.0), 100.0);
    EXPECT_EQ(data::_prompt_float("keep %", 75.0, 100.0), 75.0);
    EXPECT_EQ(s.out(),
              "keep % [75]: abc\nEnter a number.\n"
              "keep % [75]: 0\nkeep % must be greater than 0.\n"
              "keep % [75]: nan\nkeep % must be greater than 0.\n"
              "keep % [75]: 100.5\nkeep % must be at most 100.\n"
              "keep % [75]: 1e1\nkeep % [75]: 100\nkeep % [75]: \n");
}

// The default is shown and returned at six significant digits, so 3.14159265 comes back as
// 3.14159. Without a maximum, 1e300 passes but inf is refused as not finite. With a maximum of
// 100, inf fails the maximum check first.
TEST(DataPrompts, TheDefaultComesBackWithSixDigitsAndInfinityIsRefused) {
    const tarvo_test::CapturedStandardStreams s("\n1e300\ninf\n2\ninf\n7\n");
    EXPECT_EQ(data::_prompt_float("threshold", 3.14159265), 3.14159);
    EXPECT_EQ(data::_prompt_float("threshold", 3.5), 1e300);
    // A JSON document cannot carry infinity to the node.
    EXPECT_EQ(data::_prompt_float("threshold", 3.5), 2.0);
    EXPECT_EQ(data::_prompt_float("threshold", 3.5, 100.0), 7.0);
    EXPECT_THAT(s.out(), HasSubstr("threshold [3.5]: inf\nEnter a finite number.\nthreshold [3.5]: 2\n"));
    EXPECT_THAT(s.out(), HasSubstr("threshold [3.5]: inf\nthreshold must be at most 100.\n"));
}

// Null or an empty object gives the unknown text. A short_dropped of 0 adds nothing. A positive
// count adds a note using min_cycle_duration, or "?" when that field is missing.
TEST(DataEpisodes, TheOneLineCycleSummary) {
    struct Case {
        Json cycles;
        std::string text;
    };
    const std::string unknown = "episodes unknown (training can't load it with these roles)";
    const Case cases[] = {
        {Json(), unknown},
        {Json::object(), unknown},
        {{{"count", 7}}, "7 episode(s)"},
        {{{"count", 12}, {"short_dropped", 0}, {"min_cycle_duration", 5}}, "12 episode(s)"},
        {{{"count", 12}, {"short_dropped", 3}, {"min_cycle_duration", 5}},
         "12 episode(s) (3 shorter than 5 rows left out)"},
        {{{"count", 0}, {"short_dropped", 4}}, "0 episode(s) (4 shorter than ? rows left out)"},
    };
    for (const Case& c : cases) EXPECT_EQ(data::_episodes(c.cycles), c.text) << c.cycles.dump();
}

class CsvCheck : public testing::Test {
protected:
    // Binary mode keeps the bare carriage returns and non-UTF-8 bytes the cases rely on.
    std::filesystem::path write(const std::string& content) const {
        const auto path = dir.path() / "data.csv";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    tarvo_test::TempDir dir;
};

// Counting stops at two, so the three records after "a,b" in the second case still give 2, and its
// blank line is not counted. Bare carriage returns end records, a missing final newline still ends
// one, and a Latin-1 byte is not refused here.
TEST_F(CsvCheck, CountsTheRowsAfterTheHeaderUpToTwo) {
    struct Case {
        std::string csv;
        int rows;
    };
    const Case cases[] = {
        {"a,b\n1,2", 1},         {"a,b\r\n\r\nkg,m\r\n1,2\r\n3,4\r\n", 2},
        {"a,b\r1,2\r", 1},       {"\"a\nb\",c\n\"1\n\",2\n", 1},  // a line break inside quotes belongs to its row
        {"a,b\ncaf\xe9,3\n", 1},                                  // Latin-1: the node judges the bytes
    };
    for (const Case& c : cases) EXPECT_EQ(data::_check_csv(write(c.csv)).rows_after_header, c.rows) << c.csv;
}

TEST_F(CsvCheck, TheSameReadDigestsTheFileWhole) {
    // Records end early; the digest and the count still cover every byte, across the pieces of the read.
    std::string csv = "name,value\n1,2\n3,4\n";
    while (csv.size() < (std::size_t{5} << 20)) csv += "caf\xc3\xa9,2\n";
    const auto path = write(csv);
    const data::CheckedCsv checked = data::_check_csv(path);
    EXPECT_EQ(checked.rows_after_header, 2);
    EXPECT_EQ(checked.bytes.size, csv.size());
    // The md5 must match both the stage client's own digest and a one-shot Hasher over the same
    // bytes.
    EXPECT_EQ(checked.bytes.md5, tarvo_cli::platform::stage_client::compute_csv_md5(path));
    digest::Hasher whole(digest::Algorithm::md5);
    whole.update(csv);
    EXPECT_EQ(checked.bytes.md5, whole.hex());
}

}  // namespace
