/*
 * Tests how the split options turn into one request and how the node's answers are printed.
 * _split_action maps --when rules, --remove numbers, --list and --name to a params object, and
 * throws exits::UsageError when more than one is given. rendered() captures what _render_split
 * prints for a JSON answer against the dataset name "pump [1]". That name contains a space and
 * brackets, so shell quoting and literal markup can be checked.
 */
#include "tarvo_cli/cli/data/internal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "exits/exits.hpp"
#include "support/term_capture.hpp"

namespace {

namespace data = tarvo_cli::cli::data_commands;
using Json = pytext::ordered_json;

// The action the options choose; two at once are a usage error that names no option.
TEST(SplitAction, TheOptionGivenChoosesTheOneAction) {
    // A null params value marks a case expected to throw instead of returning.
    struct Case {
        std::vector<std::string> when;
        std::vector<long long> remove;
        bool list_rules;
        std::optional<std::string> name;
        Json params;  // null: a usage error
    };
    // No option gives "apply", and an empty name counts as absent. Rules are passed as typed, an
    // empty one included. Remove numbers keep their order and duplicates.
    const Case cases[] = {
        {{}, {}, false, std::nullopt, {{"action", "apply"}}},
        {{}, {}, false, "", {{"action", "apply"}}},
        {{}, {}, false, "pump-split", {{"action", "apply"}, {"name", "pump-split"}}},
        {{"curr[\"a\"] > 1", ""}, {}, false, std::nullopt, {{"action", "add"}, {"rules", {"curr[\"a\"] > 1", ""}}}},
        {{}, {3, 1, 3}, false, std::nullopt, {{"action", "remove"}, {"numbers", {3, 1, 3}}}},
        // An empty name is no option given.
        {{}, {}, true, "", {{"action", "list"}}},
        {{"a"}, {1}, false, std::nullopt, nullptr},
        {{}, {}, true, "x", nullptr},
        {{"a"}, {}, true, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // A success case that throws still reaches the catch, where the null check fails it. An
        // error case that returns fails the equality against null.
        try {
            EXPECT_EQ(data::_split_action(c.when, c.remove, c.list_rules, c.name), c.params);
        } catch (const exits::UsageError& error) {
            EXPECT_TRUE(c.params.is_null()) << c.params;
            EXPECT_EQ(error.message, "Use one of --when, --remove, --list or --name at a time.");
            // The usage error carries no parameter, matching a message that names every option.
            EXPECT_FALSE(error.param);
        }
    }
}

// Defaults describe a plain answer: nothing removed and not in list mode.
std::string rendered(const char* answer, const std::vector<long long>& removed = {}, bool list_rules = false) {
    tarvo_test::CapturedStandardOutput output;
    data::_render_split(Json::parse(answer), "pump [1]", removed, list_rules);
    return output.text();
}

TEST(SplitReport, NamesAreShownAsTheyAreAndRulesAsTyped) {
    // The commands it suggests quote the name for the shell and stay on one line.
    EXPECT_EQ(rendered("{}"),
              "No split rules on 'pump [1]'. Add one with: tarvo data split 'pump [1]' --when '<rule>'\n");
    // Removed numbers are echoed in the order given, and a null rules list counts as no rules.
    EXPECT_EQ(rendered(R"({"rules": null})", {2, 1}),
              "Removed rule 2, 1 from 'pump [1]'.\n"
              "No split rules on 'pump [1]'. Add one with: tarvo data split 'pump [1]' --when '<rule>'\n");
    // A rule longer than the line is not wrapped either.
    EXPECT_EQ(rendered(R"j({"rules": [{"number": 1, "rule": "[red]x[/red] > abs(curr[\"t\"])", "bounds": null},
                         {"number": 2, "rule": "abs(curr[\"temperature_one\"] - prev[\"temperature_one\"]) > 50 and curr[\"b\"] != prev[\"b\"]"}],
                         "split_dataset": {}})j",
                       {}, true),
              "Split rules on 'pump [1]':\n  1. [red]x[/red] > abs(curr[\"t\"])\n"
              "  2. abs(curr[\"temperature_one\"] - prev[\"temperature_one\"]) > 50 and curr[\"b\"] != prev[\"b\"]\n"
              "Run `tarvo data split 'pump [1]'` to write the split dataset.\n");
}

// "created": false prints "Updated ... from", and true prints "Split ... into". Without a cycle
// count the episodes note appears and the line wraps. An applied answer missing fields it needs,
// such as the seam and row counts, makes _render_split throw std::invalid_argument.
TEST(SplitReport, AnAppliedAnswerSaysWhetherTheSplitDatasetWasMadeOrReplaced) {
    EXPECT_EQ(rendered(R"({"status": "applied", "created": false, "seams_added": 0, "row_count": 7, "dataset": {},
                         "split_dataset": {"name": "pump [s]"}})"),
              "Updated 'pump [s]' from 'pump [1]': 0 seam(s) added, episodes unknown (training\n"
              "can't load it with these roles), 7 row(s).\n");
    EXPECT_EQ(rendered(R"({"status": "applied", "created": true, "seams_added": 3, "row_count": 70,
                         "dataset": {"cycles": {"count": 4}}, "split_dataset": {"name": "s"}})"),
              "Split 'pump [1]' into 's': 3 seam(s) added, 4 episode(s), 70 row(s).\n");
    // A key it needs that the node left out is an error of its own, not a crash.
    EXPECT_THROW(rendered(R"({"status": "applied", "split_dataset": {"name": "s"}})"), std::invalid_argument);
}

}  // namespace
