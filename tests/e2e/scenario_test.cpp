// `tarvo scenario list|publish|edit` as a user runs them against the fake platform.

#include "project_items_fixture.hpp"

namespace {

using tarvo_test::Json;
using testing::HasSubstr;

// Adds scenario seeding to the project-items fixture. The fake platform otherwise starts with no
// scenarios.
class Scenario : public tarvo_test::ProjectItemsWorld {
protected:
    // Scenarios are appended in the order given. Each one is tied to the fixture's only project
    // and organization, so the tests need not repeat those ids.
    void seed(const Json& scenarios) {
        platform.update([&](Json& state) {
            // Each scenario is copied by value, so the caller's Json is not changed when the two
            // ids are stamped in.
            for (Json scenario : scenarios) {
                scenario["projectId"] = "p-1";
                scenario["organizationId"] = "org-1";
                state["scenarios"].push_back(scenario);
            }
        });
    }
};

// The rows keep the order the platform stores them in (sc-2, sc-1, sc-3), not their ids or names.
// The Simulator column shows a sim's name when its id is known (s-2 shows as lift); otherwise it
// shows the raw id, as with s-gone. The condition count includes an empty {} entry, so Windy shows
// 2. A missing or empty updatedAt shows "unknown". A name like "[b]Calm" is printed as-is and not
// treated as markup.
TEST_F(Scenario, ListShowsTheScenariosInThePlatformsOrder) {
    seed(Json::parse(R"([
        {"id": "sc-2", "name": "Windy", "simulatorId": "s-2", "conditions": [{"variable": "wind", "value": 3}, {}],
         "updatedAt": "2026-02-01T10:00:00Z"},
        {"id": "sc-1", "name": "[b]Calm", "simulatorId": "s-gone"},
        {"id": "sc-3", "name": "Empty", "simulatorId": "s-1", "conditions": [], "updatedAt": ""}])"));
    const auto r = tarvo({"scenario", "list"}, "1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("┃ Name    ┃ Simulator ┃ # Conditions ┃ UUID ┃ Updated At           ┃\n"
                                 "┡━━━━━━━━━╇━━━━━━━━━━━╇━━━━━━━━━━━━━━╇━━━━━━╇━━━━━━━━━━━━━━━━━━━━━━┩\n"
                                 "│ Windy   │ lift      │ 2            │ sc-2 │ 2026-02-01T10:00:00Z │\n"
                                 "│ [b]Calm │ s-gone    │ 0            │ sc-1 │ unknown              │\n"
                                 "│ Empty   │ cartpole  │ 0            │ sc-3 │ unknown              │\n"));
}

// With no rows, each column is only as wide as its header. The table ends right after the header's
// separator line. The simulators are still listed exactly once.
TEST_F(Scenario, ListOfAProjectWithoutScenariosIsTheHeaderAlone) {
    const auto r = tarvo({"scenario", "list"}, "1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("┃ Name ┃ Simulator ┃ # Conditions ┃ UUID ┃ Updated At ┃\n"));
    EXPECT_THAT(r.out, testing::EndsWith("┡━━━━━━╇━━━━━━━━━━━╇━━━━━━━━━━━━━━╇━━━━━━╇━━━━━━━━━━━━┩\n"
                                         "└──────┴───────────┴──────────────┴──────┴────────────┘\n"));
    EXPECT_EQ(platform.calls("sims.list").size(), 1u);
}

// The answers are consumed in this order: project 1, name "Calm", the simulator by its full label,
// then the "Add a condition" choice. Next come the variable "wind", the range kind, a minimum of 0
// and a maximum of 2.5, and finally "Publish the scenario". A range is stored as {variable, min,
// max}. The id in the success line is whatever id the platform assigned to the created record.
TEST_F(Scenario, PublishBuildsTheScenarioAndPrintsItsId) {
    const auto r = tarvo({"scenario", "publish"},
                         "1\nCalm\ncartpole (uuid: s-1)\n"
                         "Add a condition\nwind\nA range of values\n0\n2.5\n"
                         "Publish the scenario\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const Json created = platform.state()["scenarios"].at(0);
    EXPECT_EQ(created["name"], "Calm");
    EXPECT_EQ(created["simulatorId"], "s-1");
    EXPECT_EQ(created["conditions"], Json::parse(R"([{"variable": "wind", "min": 0, "max": 2.5}])"));
    EXPECT_THAT(r.out, testing::EndsWith("Scenario published successfully! (uuid: " + created["id"].get<std::string>() +
                                         ")\n"));
}

// The answers pick project 1 and scenario 1, rename it "Stormy" and switch to simulator 2 (s-2).
// Then condition 1 is changed with two empty answers followed by 9. The saved record keeps
// variable "wind" as a single value, now 9.
TEST_F(Scenario, EditSavesWhatWasChanged) {
    seed(Json::parse(R"([{"id": "sc-1", "name": "Windy", "simulatorId": "s-1",
                          "conditions": [{"variable": "wind", "value": 3}]}])"));
    const auto r = tarvo({"scenario", "edit"}, "1\n1\nStormy\n2\nChange a condition\n1\n\n\n9\nSave the scenario\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, testing::EndsWith("Scenario updated successfully!\n"));
    const Json saved = platform.state()["scenarios"].at(0);
    EXPECT_EQ(saved["name"], "Stormy");
    EXPECT_EQ(saved["simulatorId"], "s-2");
    EXPECT_EQ(saved["conditions"], Json::parse(R"([{"variable": "wind", "value": 9}])"));
}

// An empty project is an error: status 1 with a message naming the project on standard error, and
// no success line on standard output.
TEST_F(Scenario, EditOfAProjectWithoutScenariosFailsWithoutSuccessLine) {
    const auto r = tarvo({"scenario", "edit"}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("The project 'Robots' has no scenario yet."));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("successfully")));
}

}  // namespace
