/*
 * Checks the render module's value formatters and the reports it prints for a trained simulator, a
 * clustering and per-cluster simulators. Formatters are driven by tables of JSON value and
 * expected text through expect_cases. Reports are printed through plain() into a CapturedTerminal
 * with no colour and 80 columns, so markup tags vanish, long lines wrap and the whole text is
 * compared. Later tests check that wrongly typed members throw std::invalid_argument after the
 * text printed so far, and that colour thresholds appear as ANSI escapes on a colour terminal.
 */
#include "tarvo_cli/platform/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/term_capture.hpp"

namespace {

using Json = pytext::ordered_json;
namespace render = tarvo_cli::platform::render;

// NaN, infinity and null as JSON values, reused by many tables below.
const Json k_nan = Json(std::nan(""));
const Json k_inf = Json(std::numeric_limits<double>::infinity());
const Json k_null = Json(nullptr);

struct Case {
    Json value;
    std::string text;
};

// Each mismatch is reported with the dumped input so a failing row can be told apart.
void expect_cases(const std::function<std::string(const Json&)>& format, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(format(c.value), c.text) << c.value.dump();
}

// What a report prints on a plain (non-terminal) 80-column stream.
template <typename Report>
std::string plain(Report report, int width = 80) {
    // Without a terminal or colour the console drops markup tags such as [green] and wraps at the
    // given width, leaving only the visible text.
    tarvo_test::CapturedTerminal t({.is_terminal = false, .color = false, .width = width});
    report(t.console);
    return t.text();
}

// Each result, printed by `report`, against the text expected of it.
void expect_printed(const std::function<void(const term::Console&, const Json&)>& report,
                    const std::vector<std::pair<Json, std::string>>& cases) {
    // Every result gets its own fresh capture, so earlier output can't leak into the next
    // comparison.
    for (const auto& [result, text] : cases)
        EXPECT_EQ(plain([&](auto& c) { report(c, result); }), text) << result.dump();
}

// Floats follow the shape of printf's %.4g: four significant digits with trailing zeros dropped
// (2.0 gives 2). They switch to exponent form for large or tiny values: 12345.0 gives 1.234e+04
// and 0.00001 gives 1e-05, yet 0.000123456 stays 0.0001235. Integers print every digit, and
// booleans and null inside a list take Python's spellings True and None, while a lone null gives
// -. Text passes through unchanged.
TEST(RenderFmtNum, GeneralFormatForFloatsTextFormOtherwise) {
    expect_cases(render::fmt_num, {
                                      {k_null, "-"},
                                      {2.0, "2"},
                                      {1.0 / 3, "0.3333"},
                                      {1234.5, "1234"},
                                      {12345.0, "1.234e+04"},
                                      {12345.6, "1.235e+04"},
                                      {0.000123456, "0.0001235"},
                                      {0.00001, "1e-05"},
                                      {0.5, "0.5"},
                                      {0.0, "0"},
                                      {k_nan, "nan"},
                                      {k_inf, "inf"},
                                      {-std::numeric_limits<double>::infinity(), "-inf"},
                                      {12345, "12345"},
                                      {-7, "-7"},
                                      {true, "True"},
                                      {"already [text]", "already [text]"},
                                      {Json::parse("[1, 2.0, null]"), "[1, 2.0, None]"},
                                  });
}

TEST(RenderFmtMape, TwoDecimalsColouredOnTheUnroundedValue) {
    expect_cases(render::fmt_mape, {
                                       {k_null, "[dim]-[/dim]"},
                                       {3, "[green]3.00[/green]"},
                                       {4.999, "[green]5.00[/green]"},
                                       {5.0, "[yellow]5.00[/yellow]"},
                                       {12.345, "[yellow]12.35[/yellow]"},
                                       {19.999, "[yellow]20.00[/yellow]"},
                                       {20, "[red]20.00[/red]"},
                                       {-1, "[green]-1.00[/green]"},
                                       {0.125, "[green]0.12[/green]"},
                                       {k_nan, "[red]nan[/red]"},
                                       {k_inf, "[red]inf[/red]"},
                                   });
    EXPECT_THROW(render::fmt_mape("3"), std::invalid_argument);  // text is no number here
    // Other non-numbers, such as a mapping, throw the same way.
    EXPECT_THROW(render::fmt_mape(Json::object()), std::invalid_argument);
}

// Bands are 95 and above bold green, 80 up to 95 bold yellow and below that bold red, again judged
// before rounding: 94.99 prints 95.0 in yellow and 79.96 prints 80.0 in red. Unlike fmt_mape,
// numeric text is parsed, "96.25" giving 96.2. Null reads not recorded and carries no / 100
// suffix.
TEST(RenderFmtScore, OneDecimalOutOfAHundredColouredOnTheUnroundedValue) {
    expect_cases(render::fmt_score, {
                                        {k_null, "[dim]not recorded[/dim]"},
                                        {100, "[bold green]100.0[/bold green][dim] / 100[/dim]"},
                                        {95, "[bold green]95.0[/bold green][dim] / 100[/dim]"},
                                        {94.99, "[bold yellow]95.0[/bold yellow][dim] / 100[/dim]"},
                                        {80, "[bold yellow]80.0[/bold yellow][dim] / 100[/dim]"},
                                        {79.96, "[bold red]80.0[/bold red][dim] / 100[/dim]"},
                                        {-3, "[bold red]-3.0[/bold red][dim] / 100[/dim]"},
                                        {0, "[bold red]0.0[/bold red][dim] / 100[/dim]"},
                                        {"96.25", "[bold green]96.2[/bold green][dim] / 100[/dim]"},
                                        {k_nan, "[bold red]nan[/bold red][dim] / 100[/dim]"},
                                    });
    EXPECT_THROW(render::fmt_score("high"), std::invalid_argument);
}

// Both bounds share one precision. When every present bound is whole they print without decimals;
// otherwise both get two, so 5678.5 pulls 1234 to 1,234.00, and NaN or infinity beside 1 pulls it
// to 1.00. Missing bounds print as -, thousands get commas, and numeric text is parsed with
// surrounding spaces ignored.
TEST(RenderFmtBounds, SharedPrecisionAndThousandsSeparators) {
    struct BoundsCase {
        Json low, high;
        std::string low_text, high_text;
    };
    const BoundsCase cases[] = {
        {0.0, 10.0, "0", "10"},
        {1234.0, 5678.5, "1,234.00", "5,678.50"},
        {k_null, 5.0, "-", "5"},
        {-1.5, k_null, "-1.50", "-"},
        {1000000.0, 2000000.0, "1,000,000", "2,000,000"},
        {0.125, 1.0, "0.12", "1.00"},
        {k_null, k_null, "-", "-"},
        {-1234567, 3, "-1,234,567", "3"},
        {k_nan, 1.0, "nan", "1.00"},
        {1.0, k_inf, "1.00", "inf"},
        {"12", " 3.5 ", "12.00", "3.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::_fmt_bounds(c.low, c.high), std::make_pair(c.low_text, c.high_text))
            << c.low.dump() << ", " << c.high.dump();
    // Text that doesn't parse as a number throws.
    EXPECT_THROW(render::_fmt_bounds("low", 1.0), std::invalid_argument);
}

// The fraction is shown as a signed whole percent: 0.25 gives +25%, and -0.004 gives -0%, keeping
// its sign after rounding. Bold marks a magnitude of at least 0.25 on the unrounded value, so
// 0.2499 also prints +25% but dim. NaN is dim, infinity bold, and numeric text is parsed.
TEST(RenderFmtShift, SignedWholePercentBoldWhenNotable) {
    expect_cases(render::_fmt_shift, {
                                         {k_null, "[dim]-[/dim]"},
                                         {0.25, "[bold]+25%[/bold]"},
                                         {-0.25, "[bold]-25%[/bold]"},
                                         {-0.3, "[bold]-30%[/bold]"},
                                         {1.5, "[bold]+150%[/bold]"},
                                         {0.2499, "[dim]+25%[/dim]"},
                                         {0.1, "[dim]+10%[/dim]"},
                                         {0, "[dim]+0%[/dim]"},
                                         {-0.004, "[dim]-0%[/dim]"},
                                         {k_nan, "[dim]+nan%[/dim]"},
                                         {k_inf, "[bold]+inf%[/bold]"},
                                         {"0.5", "[bold]+50%[/bold]"},
                                     });
}

// Ids that parse as numbers come first in numeric order, and the rest follow as text. The sort is
// stable, so "-0" and "0", or "3", "03" and " 3", each equal as numbers, stay as given. Numbers
// beyond 64-bit range still compare correctly, array integers come back as text, and a mapping
// yields its sorted keys.
TEST(RenderSortIds, NumericIdentifiersFirstInNumericOrder) {
    using Ids = std::vector<std::string>;
    const std::pair<Json, Ids> cases[] = {
        {Json::parse("[10, 2, 1]"), {"1", "2", "10"}},
        {Json::parse(R"(["b", "10", "2", "a"])"), {"2", "10", "a", "b"}},
        {Json::parse(R"(["-1", "x", "2.5", "0"])"), {"-1", "0", "2.5", "x"}},
        {Json::parse(R"(["3", "03", " 3", "-0", "0"])"), {"-0", "0", "3", "03", " 3"}},  // equal keys keep their order
        {Json::parse(R"(["100000000000000000000", "99", "-100000000000000000000", "-99"])"),
         {"-100000000000000000000", "-99", "99", "100000000000000000000"}},
        {Json::parse(R"({"10": "x", "2": "y", "b": "z"})"), {"2", "10", "b"}},  // a mapping gives its keys
        {Json::array(), {}},
        {Json::object(), {}},
    };
    for (const auto& [ids, sorted] : cases) EXPECT_EQ(render::_sort_ids(ids), sorted) << ids.dump();
    // Null is neither a list nor a mapping and throws.
    EXPECT_THROW(render::_sort_ids(k_null), std::invalid_argument);
}

// _lookup tries the key as given, then its whole-number form, so " 2" and "02" both reach "2"; a
// missing key gives null and a present empty label comes back unchanged. _cluster_label turns null
// or empty into Cluster N and otherwise returns the label as text, numbers included (4 gives "4").
TEST(RenderLookup, TextKeyOrItsWholeNumberForm) {
    const Json labels = Json::parse(R"({"2": "Idle", "x": "Other", "5": ""})");
    EXPECT_EQ(render::_lookup(labels, "2"), "Idle");
    EXPECT_EQ(render::_lookup(labels, " 2"), "Idle");
    EXPECT_EQ(render::_lookup(labels, "02"), "Idle");
    EXPECT_EQ(render::_lookup(labels, "x"), "Other");
    EXPECT_EQ(render::_lookup(labels, "5"), "");  // present but empty: returned as it is
    EXPECT_TRUE(render::_lookup(labels, "y").is_null());
    EXPECT_TRUE(render::_lookup(labels, "3").is_null());
    EXPECT_TRUE(render::_lookup(Json::object(), "1").is_null());
    // Only a mapping can be searched.
    EXPECT_THROW(render::_lookup(Json::array(), "1"), std::invalid_argument);

    EXPECT_EQ(render::_cluster_label(labels, "2"), "Idle");
    EXPECT_EQ(render::_cluster_label(labels, "5"), "Cluster 5");
    EXPECT_EQ(render::_cluster_label(labels, "7"), "Cluster 7");
    EXPECT_EQ(render::_cluster_label(Json::parse(R"({"1": "[b]ursty"})"), "1"), "[b]ursty");  // unescaped
    EXPECT_EQ(render::_cluster_label(Json::parse(R"({"1": 4})"), "1"), "4");
}

// --- the trained-simulator report ---

const Json k_sim_train = Json::parse(R"({
    "name": "pump-sim", "simulation_score": 91.26, "simulation_score_error": "2 episodes [short] were left out",
    "sensor_variables": ["flow", "pressure", "temp"], "action_variables": ["valve"],
    "metrics_by_variable": {
        "temp": {"mape": 3.2, "mae": 0.41, "rmse": 0.5523, "r_squared_predictions": 0.98},
        "pressure": {"mape": 24.5, "mae": 1234.5, "rmse": 12345.0, "r_squared_predictions": 0.31},
        "flow": {"mape": 12.345, "mae": 0.000123456, "rmse": 0.00001, "r_squared_predictions": 1},
        "rpm[x]": null
    }, "model_path": "ignored"})");

TEST(RenderSimTrained, FullReport) {
    EXPECT_EQ(plain([](auto& c) { render::render_sim_trained(c, k_sim_train, {.dataset_name = "pumps"}); }),
              "✓ Trained sim pump-sim from pumps\n"
              "  simulation score  91.3 / 100\n"
              "                    2 episodes [short] were left out\n"
              "  variables         3 sensor(s), 1 action(s)\n"
              "\n"
              "Model fit by sensor\n"
              " sensor    mean % error        mae       rmse     r\n"
              "────────────────────────────────────────────────────\n"
              " flow             12.35  0.0001235      1e-05     1\n"
              " pressure         24.50       1234  1.234e+04  0.31\n"
              " temp              3.20       0.41     0.5523  0.98\n"
              " rpm[x]               -          -          -     -\n"
              "1 sensor(s) predicted poorly (≥20% error): pressure\n"
              "Run `tarvo sim analyze pumps --sim pump-sim --episodes 0` to compare its rollout\n"
              "with the data, episode by episode.\n");
}

// A missing or empty name prints as ?, and without a score the line reads not recorded, while 0
// still prints 0.0 / 100. Here the variables line appears when at least one variable is counted (0
// sensors and 1 action still shows it, a null list counting 0) and is left out at zero. No table
// is drawn without metrics, and the hint's wrap point moves with the name's length.
TEST(RenderSimTrained, ResultWithoutMetrics) {
    expect_printed(
        [](auto& c, const Json& result) { render::render_sim_trained(c, result, {.dataset_name = "pumps"}); },
        {
            {Json::parse(R"({"name": "pump-sim"})"),
             "✓ Trained sim pump-sim from pumps\n"
             "  simulation score  not recorded\n"
             "Run `tarvo sim analyze pumps --sim pump-sim --episodes 0` to compare its rollout\n"
             "with the data, episode by episode.\n"},
            {Json::object(),
             "✓ Trained sim ? from pumps\n"
             "  simulation score  not recorded\n"
             "Run `tarvo sim analyze pumps --sim ? --episodes 0` to compare its rollout with\n"
             "the data, episode by episode.\n"},
            {Json::parse(R"({"name": "", "simulation_score_error": "no episodes", "action_variables": ["valve"],
                         "sensor_variables": null, "metrics_by_variable": {}})"),
             "✓ Trained sim ? from pumps\n"
             "  simulation score  not recorded\n"
             "                    no episodes\n"
             "  variables         0 sensor(s), 1 action(s)\n"
             "Run `tarvo sim analyze pumps --sim ? --episodes 0` to compare its rollout with\n"
             "the data, episode by episode.\n"},
            {Json::parse(R"({"name": "s", "simulation_score": 0, "sensor_variables": [], "action_variables": []})"),
             "✓ Trained sim s from pumps\n"
             "  simulation score  0.0 / 100\n"
             "Run `tarvo sim analyze pumps --sim s --episodes 0` to compare its rollout with\n"
             "the data, episode by episode.\n"},
        });
}

// The sensor list is walked in order: b appears twice, and missing, which has no metrics, is
// dropped. Metrics keys not on the list then follow in mapping order, yet the variables line
// counts all 4 listed entries. Poor means at least 20 before rounding, so a[1] at 20.00 and c at
// 50 are named but b at 19.99 is not; bracketed names print literally.
TEST(RenderSimTrained, EveryPoorSensorNamedInRowOrderAndNamesPrintLiterally) {
    const Json result = Json::parse(R"({
        "name": "[bold]sim", "sensor_variables": ["b", "a[1]", "b", "missing"],
        "metrics_by_variable": {"a[1]": {"mape": 20.0}, "b": {"mape": 19.99}, "c": {"mape": 50, "mae": 2},
                                "d": {}, "e": {"mae": 1.5}}})");
    EXPECT_EQ(plain([&](auto& c) { render::render_sim_trained(c, result, {.dataset_name = "[red]x"}); }),
              "✓ Trained sim [bold]sim from [red]x\n"
              "  simulation score  not recorded\n"
              "  variables         4 sensor(s), 0 action(s)\n"
              "\n"
              "Model fit by sensor\n"
              " sensor  mean % error  mae  rmse  r\n"
              "────────────────────────────────────\n"
              " b              19.99    -     -  -\n"
              " a[1]           20.00    -     -  -\n"
              " b              19.99    -     -  -\n"
              " c              50.00    2     -  -\n"
              " d                  -    -     -  -\n"
              " e                  -  1.5     -  -\n"
              "2 sensor(s) predicted poorly (≥20% error): a[1], c\n"
              "Run `tarvo sim analyze [red]x --sim [bold]sim --episodes 0` to compare its\n"
              "rollout with the data, episode by episode.\n");
}

// --- the clustering tables ---

const Json k_cluster_create = Json::parse(R"({
    "summary": {"n_clusters": 4, "cluster_sizes": {"0": 1234, "1": 3702, "2": 50, "7": 14}},
    "cluster_labels": {"10": "Startup", "0": "Idle", "1": "Full load", "2": ""},
    "cluster_descriptions": {"0": "Pump idle, valve closed [night]", "1": "High flow at full speed", "7": "unlabelled"},
    "artifact": {
        "categorical_variable": "site", "sensor_variables": ["temp", "flow", "rpm"],
        "clustering": {"results": {
            "multidimensional_boundaries": {
                "1": {"flow": {"min": 1234.0, "max": 5678.5, "relative_importance": 0.31},
                      "temp": {"min": 40, "max": 71, "relative_importance": -0.004}},
                "0": {"temp": {"min": -1.5}, "vibration[z]": {"min": 0.0, "max": 0.25, "relative_importance": -0.25}},
                "10": {}},
            "mapping_group_variable_to_cluster": {"north": 1, "east": "1", "10": 0, "9": 0},
            "cluster_labels": {"0": "ignored", "10": "Warm-up"}}}}})");

// The main table of k_cluster_create: labelled clusters only, a size's share of all sizes.
const std::string k_cluster_table =
    "  #  cluster          rows  description\n"
    "────────────────────────────────────────────────────────────\n"
    "  0  Idle       1,234  25%  Pump idle, valve closed [night]\n"
    "  1  Full load  3,702  74%  High flow at full speed\n"
    "  2  Cluster 2     50   1%\n"
    " 10  Startup             -\n";

// Rows come from the top-level cluster_labels, sorted as ids (0, 1, 2, 10). Cluster 7 has a size
// but no label, so it gets no row, yet its 14 rows count in the total of 5,000: 1,234 is a 25%
// share and 3,702 a 74% share. Cluster 10 has no size and prints - with no share, and the empty
// label of 2 becomes Cluster 2. The count 4 comes from n_clusters.
TEST(RenderClusters, TableWithSharesAndHint) {
    EXPECT_EQ(plain([](auto& c) {
                  render::render_clusters(c, k_cluster_create, {.dataset_name = "pumps", .lens = "aggregate"});
              }),
              "✓ Clustered pumps into 4 clusters (aggregate lens)\n" + k_cluster_table +
                  "Pass --bounds to see each cluster's numeric sensor ranges.\n");
}

// The heading names the categorical variable, adds the auto-detected note and wraps at 80. Each
// cluster in multidimensional_boundaries gets a section in id order, titled with the top-level
// label over the artifact's (Idle, not ignored). Sensors follow the artifact's sensor_variables
// (temp before flow, rpm absent), then extras like vibration[z]. The group line lists the values
// mapped to the cluster, 1 and "1" both matching, sorted as text so 10 precedes 9.
TEST(RenderClusters, WithBounds) {
    EXPECT_EQ(plain([](auto& c) {
                  render::render_clusters(c, k_cluster_create,
                                          {.dataset_name = "pumps",
                                           .lens = "categorical",
                                           .categorical_variable = "site",
                                           .auto_ = true,
                                           .show_bounds = true});
              }),
              "✓ Clustered pumps into 4 clusters (categorical lens on site, auto-detected\n"
              "count)\n" +
                  k_cluster_table +
                  "\n"
                  "0 Idle\n"
                  " sensor          min   max  mean vs all\n"
                  "────────────────────────────────────────\n"
                  " temp          -1.50     -            -\n"
                  " vibration[z]   0.00  0.25         -25%\n"
                  "site = 10, 9\n"
                  "\n"
                  "1 Full load\n"
                  " sensor       min       max  mean vs all\n"
                  "─────────────────────────────────────────\n"
                  " temp          40        71          -0%\n"
                  " flow    1,234.00  5,678.50         +31%\n"
                  "site = east, north\n"
                  "\n"
                  "10 Startup\n"
                  " sensor  min  max  mean vs all\n"
                  "───────────────────────────────\n");
}

// With nothing to show, the rows column is left out. With bounds requested but none recorded, the
// closing line explains that instead of offering --bounds.
TEST(RenderClusters, EmptyResult) {
    const auto empty = [](bool show_bounds) {
        return plain([&](auto& c) {
            render::render_clusters(c, Json::object(),
                                    {.dataset_name = "pumps", .lens = "temporal", .show_bounds = show_bounds});
        });
    };
    EXPECT_EQ(empty(false),
              "✓ Clustered pumps into 0 clusters (temporal lens)\n"
              " #  cluster  description\n"
              "─────────────────────────\n"
              "Pass --bounds to see each cluster's numeric sensor ranges.\n");
    EXPECT_EQ(empty(true),
              "✓ Clustered pumps into 0 clusters (temporal lens)\n"
              " #  cluster  description\n"
              "─────────────────────────\n"
              "No numeric bounds were recorded for this clustering (it has no continuous\n"
              "sensors).\n");
}

// Without n_clusters the count falls back to the number of cluster_sizes entries, here 2. Zero
// sizes print 0 with no share, and rows are ordered by id (1, 2) although the labels list 2 first.
// The [i]a label and all caller text print literally, and an empty categorical_variable adds no
// variable name to the lens.
TEST(RenderClusters, CountFallbackZeroSizesAndEscapedNames) {
    const Json result = Json::parse(R"({"summary": {"cluster_sizes": {"1": 0, "2": 0}},
                                        "cluster_labels": {"2": "b", "1": "[i]a"}})");
    EXPECT_EQ(plain([&](auto& c) {
                  render::render_clusters(
                      c, result, {.dataset_name = "[bold]d", .lens = "[x]", .categorical_variable = "", .auto_ = true});
              }),
              "✓ Clustered [bold]d into 2 clusters ([x] lens, auto-detected count)\n"
              " #  cluster  rows  description\n"
              "───────────────────────────────\n"
              " 1  [i]a        0\n"
              " 2  b           0\n"
              "Pass --bounds to see each cluster's numeric sensor ranges.\n");
}

// With no top-level labels the artifact's cluster_labels name the clusters (Peak), and a cluster
// missing from them becomes Cluster 3. Without a categorical variable the group line starts with
// group. A sensor with only relative_importance, or a null entry, prints dashes for what is
// missing.
TEST(RenderClusterBounds, LabelsFromTheArtifactAndGroupCaptionWithoutColumnName) {
    const Json result = Json::parse(R"({"artifact": {"clustering": {"results": {
        "multidimensional_boundaries": {"2": {"b": {"min": 1, "max": 2}, "a": {"relative_importance": 0.1}},
                                        "3": {"a": null}},
        "mapping_group_variable_to_cluster": {"north": 2, "east": 2},
        "cluster_labels": {"2": "Peak"}}}}})");
    EXPECT_EQ(plain([&](auto& c) { render::render_cluster_bounds(c, result); }),
              "\n"
              "2 Peak\n"
              " sensor  min  max  mean vs all\n"
              "───────────────────────────────\n"
              " b         1    2            -\n"
              " a         -    -         +10%\n"
              "group = east, north\n"
              "\n"
              "3 Cluster 3\n"
              " sensor  min  max  mean vs all\n"
              "───────────────────────────────\n"
              " a         -    -            -\n");
}

// --- the cluster simulator tables ---

const Json k_cluster_sims = Json::parse(R"({"base_name": "pumps", "sims": [
    {"cluster_id": 0, "label": "Idle", "sim_name": "pumps-0", "simulator_id": "s0", "n_rows": 12345,
     "simulation_score": 96.2},
    {"cluster_id": 1, "sim_name": "pumps-1", "n_rows": 12.5, "simulation_score": 81,
     "simulation_score_error": "too few [episodes]"},
    {"cluster_id": 2, "label": "Peak [high]", "simulation_score": 0, "simulation_score_error": "no score"}],
    "skipped": [{"cluster_id": 3, "label": "Off", "reason": "pumps-3: already trained", "n_rows": null},
                {"cluster_id": "4", "reason": 7, "n_rows": null}]})");

// The heading counts trained and skipped entries. Rows show n_rows with thousands separators
// (12345 gives 12,345, while 12.5 stays unchanged), a missing label as Cluster N, a missing sim
// name blank, and scores through fmt_score. Score errors follow the table, each after its sim
// name, which is empty when absent. The skipped table prints any reason as text, 7 included, and
// accepts the id "4" as text.
TEST(RenderClusterSims, TrainedAndSkipped) {
    EXPECT_EQ(plain([](auto& c) { render::render_cluster_sims(c, k_cluster_sims, {.use_case = "pumps"}); }),
              "✓ Trained 3 sim(s) for pumps, skipped 2 cluster(s)\n"
              " #  cluster      sim        rows   sim score\n"
              "─────────────────────────────────────────────\n"
              " 0  Idle         pumps-0  12,345  96.2 / 100\n"
              " 1  Cluster 1    pumps-1    12.5  81.0 / 100\n"
              " 2  Peak [high]                -   0.0 / 100\n"
              "  pumps-1: too few [episodes]\n"
              "  : no score\n"
              "Skipped\n"
              " #  cluster    reason\n"
              "────────────────────────────────────────\n"
              " 3  Off        pumps-3: already trained\n"
              " 4  Cluster 4  7\n");
}

// The first line turns to ✗ when no sims were trained, giving the count of skipped ones, and each
// table appears only when it has entries. A null sims list acts as empty, and with nothing skipped
// the heading drops its skipped part.
TEST(RenderClusterSims, FirstLineAndWhichTablesArePrinted) {
    expect_printed([](auto& c, const Json& result) { render::render_cluster_sims(c, result, {.use_case = "[x]"}); },
                   {
                       {Json::object(), "✗ No sims trained for [x]; all 0 cluster(s) were skipped\n"},
                       {Json::parse(R"({"sims": null, "skipped": [{"cluster_id": 1, "reason": "failed"}]})"),
                        "✗ No sims trained for [x]; all 1 cluster(s) were skipped\n"
                        "Skipped\n"
                        " #  cluster    reason\n"
                        "──────────────────────\n"
                        " 1  Cluster 1  failed\n"},
                       {Json::parse(R"({"sims": [{"cluster_id": 1, "label": "A", "sim_name": "s"}], "skipped": []})"),
                        "✓ Trained 1 sim(s) for [x]\n"
                        " #  cluster  sim  rows     sim score\n"
                        "─────────────────────────────────────\n"
                        " 1  A        s       -  not recorded\n"},
                   });
}

// --- failures and colours ---

TEST(RenderReports, MembersOfTheWrongKindThrowAfterWhatWasPrinted) {
    // Each case pairs a report with the text it must have printed before throwing and the
    // exception's message.
    struct Failure {
        std::function<void(const term::Console&)> report;
        std::string printed;
        std::string message;
    };
    // The cases show where each check falls. A summary list throws before the heading, and a
    // non-numeric size only after it. A bad metric throws right after the score line, a bad score
    // error only after its table row, and a sims entry that is text just after the heading.
    // Messages name expected and found kinds as mapping, list or text, and a bad size reuses
    // int()'s wording.
    const Failure cases[] = {
        {[](auto& c) {
             render::render_sim_trained(c, Json::parse(R"({"metrics_by_variable": {"t": {"mape": "x"}}})"),
                                        {.dataset_name = "d"});
         },
         "✓ Trained sim ? from d\n  simulation score  not recorded\n", "a mean % error should be a number, not a text"},
        {[](auto& c) {
             render::render_sim_trained(c, Json::parse(R"({"metrics_by_variable": {"t": [1]}})"),
                                        {.dataset_name = "d"});
         },
         "✓ Trained sim ? from d\n  simulation score  not recorded\n", "\"t\" should be a mapping, not a list"},
        {[](auto& c) {
             render::render_clusters(c, Json::parse(R"({"summary": [1]})"), {.dataset_name = "d", .lens = "l"});
         },
         "", "\"summary\" should be a mapping, not a list"},
        {[](auto& c) {
             render::render_clusters(c, Json::parse(R"({"summary": {"cluster_sizes": {"1": "many"}}})"),
                                     {.dataset_name = "d", .lens = "l"});
         },
         "✓ Clustered d into 0 clusters (l lens)\n", "invalid literal for int() with base 10: 'many'"},
        {[](auto& c) {
             render::render_cluster_sims(
                 c, Json::parse(R"({"sims": [{"cluster_id": 1, "simulation_score_error": ["x"]}]})"),
                 {.use_case = "u"});
         },
         "✓ Trained 1 sim(s) for u\n"
         " #  cluster    sim  rows     sim score\n"
         "───────────────────────────────────────\n"
         " 1  Cluster 1          -  not recorded\n",
         "\"simulation_score_error\" should be a text, not a list"},
        {[](auto& c) { render::render_cluster_sims(c, Json::parse(R"({"sims": ["x"]})"), {.use_case = "u"}); },
         "✓ Trained 1 sim(s) for u\n", "expected a mapping holding \"n_rows\", got a text"},
    };
    // Each case gets its own capture; any exception other than std::invalid_argument escapes and
    // fails the test, and the printed text is compared whether or not the throw happened.
    for (const auto& f : cases) {
        tarvo_test::CapturedTerminal t;
        try {
            f.report(t.console);
            ADD_FAILURE() << "no error: " << f.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), f.message);
        }
        EXPECT_EQ(t.text(), f.printed) << f.message;
    }
}

// On a colour terminal the thresholds show as escape codes: bold green for the 95 score, green for
// 4.999, yellow for 5.0 and 19.99, and red for 20.0, confirming the band is chosen before
// rounding.
TEST(RenderColours, ThresholdsShowOnAColourTerminal) {
    const Json result = Json::parse(R"({"name": "s", "simulation_score": 95, "metrics_by_variable": {
        "a": {"mape": 4.999}, "b": {"mape": 5.0}, "c": {"mape": 19.99}, "d": {"mape": 20.0}}})");
    tarvo_test::CapturedTerminal t({.is_terminal = true, .color = true, .width = 80});
    render::render_sim_trained(t.console, result, {.dataset_name = "d"});
    const std::string out = t.text();
    for (const char* coloured : {"\x1b[1;32m95.0", "\x1b[32m5.00", "\x1b[33m5.00", "\x1b[33m19.99", "\x1b[31m20.00"})
        EXPECT_NE(out.find(coloured), std::string::npos) << coloured;

    // Prints one fmt_score result on a colour terminal to check the edges: 94.99 is bold yellow,
    // 79.96 bold red and exactly 80 bold yellow.
    const auto score = [](double value) {
        tarvo_test::CapturedTerminal c({.is_terminal = true, .color = true, .width = 80});
        c.console.print(render::fmt_score(value));
        return c.text();
    };
    EXPECT_NE(score(94.99).find("\x1b[1;33m95.0"), std::string::npos);
    EXPECT_NE(score(79.96).find("\x1b[1;31m80.0"), std::string::npos);
    EXPECT_NE(score(80).find("\x1b[1;33m80.0"), std::string::npos);
}

}  // namespace
