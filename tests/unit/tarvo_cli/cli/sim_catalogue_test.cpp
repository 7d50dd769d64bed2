// sim list, retrieve and assign against the fake platform, as their entries run them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/engine/fake_engine.hpp"
#include "fakes/fake_platform.hpp"
#include "pytext/str.hpp"
#include "support/exit_status.hpp"
#include "support/scoped_env.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/cli/sim/internal.hpp"
#include "tarvo_core/settings.hpp"

namespace {

namespace sim = tarvo_cli::cli::sim_commands;
using Json = tarvo_fakes::FakePlatform::Json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using testing::HasSubstr;
using testing::Not;

// At width 200 the tables below keep each cell on one line, so rows() reads whole values. With no
// color and no terminal, markup is not styled.
constexpr term::Capabilities k_wide = {.is_terminal = false, .color = false, .width = 200};

// The cells of each row of a drawn table, trimmed; the header row first.
std::vector<std::vector<std::string>> rows(const std::string& out) {
    std::vector<std::vector<std::string>> found;
    for (const std::string_view line : pytext::splitlines(out)) {
        // The header row is drawn with the heavy bar and body rows with the light one. Border
        // lines hold neither and are skipped.
        const std::string bar = line.find("┃") != std::string::npos ? "┃" : "│";
        if (line.find(bar) == std::string::npos) continue;
        std::vector<std::string> cells;
        // Cells are the text between consecutive bars; whatever lies before the first bar or after
        // the last is dropped. The bars are several bytes in UTF-8, hence bar.size() rather than
        // 1.
        std::size_t start = line.find(bar) + bar.size();
        for (std::size_t end = line.find(bar, start); end != std::string_view::npos; end = line.find(bar, start)) {
            cells.emplace_back(pytext::ascii_trim(line.substr(start, end - start)));
            start = end + bar.size();
        }
        found.push_back(cells);
    }
    return found;
}

// Each test starts from a fake platform with one token, organization org-1 and project p-1, and a
// home signed in against it. platform is declared before home, so it is built first and already
// started when home is built.
class Catalogue : public testing::Test {
protected:
    // Runs a command's twin with `input` typed; its status (absent: it returned) and what it printed.
    struct Run {
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    // exit_status gives the status of an exit, or nullopt when the command returned normally. Both
    // streams are read while the capture is still alive.
    Run run(void (*twin)(), const std::string& input = {}) {
        const tarvo_test::CapturedStandardStreams streams(input, k_wide);
        Run result;
        result.status = tarvo_test::exit_status(twin);
        result.out = streams.out();
        result.err = streams.err();
        return result;
    }

    // Replaces the platform's whole simulator list. Each entry is copied and stamped with org-1,
    // so the caller's JSON is left unchanged.
    void set_sims(const Json& sims) {
        platform.update([&](Json& state) {
            state["simulators"] = Json::array();
            for (Json sim : sims) {
                sim["organizationId"] = "org-1";
                state["simulators"].push_back(sim);
            }
        });
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
      "tokens": ["test-token"],
      "organizations": [{"uuid": "org-1", "name": "Acme"}],
      "projects": [{"id": "p-1", "name": "Line 4", "organizationId": "org-1"}]})")};
    tarvo_fakes::SignedInHome home{platform.start()};
};

// Each sim shows its highest-numbered version, even an unfinished one: 10 BUILDING wins over 2
// DONE. A sim without versions shows version 1 and UNKNOWN. A null or empty description shows
// "Unknown", and an empty status shows UNKNOWN. Markup in names and descriptions prints literally.
// Rows keep the platform's order, not order by name.
TEST_F(Catalogue, ListShowsTheLatestVersionOfEachSimInThePlatformsOrder) {
    set_sims(Json::parse(R"([
      {"id": "s-1", "name": "pump", "description": "Water [b]pump[/b]",
       "versions": [{"version": 2, "configurationStatus": "DONE"}, {"version": 10, "configurationStatus": "BUILDING"},
                    {"version": 3, "configurationStatus": "FAILED"}]},
      {"id": "s-2", "name": "fresh", "description": null},
      {"id": "s-3", "name": "twin", "description": "",
       "versions": [{"version": 4, "configurationStatus": "FIRST"}, {"version": 4, "configurationStatus": "SECOND"}]},
      {"id": "s-4", "name": "[red]odd", "description": "x",
       "versions": [{"version": 1, "configurationStatus": ""}]}])"));
    const Run listed = run(sim::_list);
    EXPECT_EQ(listed.status, std::nullopt) << listed.err;
    EXPECT_EQ(rows(listed.out),
              (std::vector<std::vector<std::string>>{{"Name", "Version", "Description", "Status", "UUID"},
                                                     {"pump", "10", "Water [b]pump[/b]", "BUILDING", "s-1"},
                                                     {"fresh", "1", "Unknown", "UNKNOWN", "s-2"},
                                                     {"twin", "4", "Unknown", "FIRST", "s-3"},
                                                     {"[red]odd", "1", "x", "UNKNOWN", "s-4"}}));

    // With no sims the table is still drawn, header only.
    set_sims(Json::array());
    EXPECT_EQ(rows(run(sim::_list).out),
              (std::vector<std::vector<std::string>>{{"Name", "Version", "Description", "Status", "UUID"}}));
}

// The fake engine serves the Docker image list and image inspection, and DOCKER_HOST points the
// command at it. Both platform routes are forbidden, so any platform call breaks the test. Only
// the tarvo/ tags appear: the name drops that prefix, and Created fills the Version column.
TEST_F(Catalogue, ListLocalShowsTheEnginesSimImagesWithoutThePlatform) {
    tarvo_fakes::FakeEngine engine;
    engine.route("GET", "/v1.41/images/json", "images.list",
                 [](const Request&) { return Reply::json(Json::parse(R"([{"Id": "a"}, {"Id": "b"}])")); });
    engine.route("GET", "/v1.41/images/{name*}/json", "images.inspect", [](const Request& r) {
        const bool first = r.params.at("name") == "a";
        return Reply::json({{"Id", r.params.at("name")},
                            {"RepoTags", first ? Json{"tarvo/pump:1.0", "other/pump:2"} : Json{"tarvo/[x]tank:2"}},
                            {"Created", first ? "2026-01-02T00:00:00Z" : "2026-01-03T00:00:00Z"}});
    });
    engine.start();
    const tarvo_test::ScopedEnv env{{"DOCKER_HOST", engine.docker_host()}};
    platform.forbid("organizations.list");
    platform.forbid("sims.list");

    const tarvo_test::CapturedStandardStreams streams({}, k_wide);
    sim::list(true);
    EXPECT_EQ(rows(streams.out()),
              (std::vector<std::vector<std::string>>{{"Sim Name", "Docker URL", "Version"},
                                                     {"pump:1.0", "tarvo/pump:1.0", "2026-01-02T00:00:00Z"},
                                                     {"[x]tank:2", "tarvo/[x]tank:2", "2026-01-03T00:00:00Z"}}));
}

// An empty list gives nullptr. Otherwise the highest number wins and the first of equal numbers is
// kept. Version 0 still counts as a version.
TEST_F(Catalogue, LatestVersionIsTheHighestNumberAndTheFirstOfEqualOnes) {
    struct Case {
        const char* versions;
        std::optional<std::string> status;  // absent: no latest version
    };
    for (const Case& c :
         {Case{"[]", std::nullopt},
          Case{R"([{"version": 2, "configurationStatus": "two"}, {"version": 10, "configurationStatus": "ten"},
                                  {"version": 3, "configurationStatus": "three"}])",
               "ten"},
          Case{R"([{"version": 5, "configurationStatus": "a"}, {"version": 5, "configurationStatus": "b"}])", "a"},
          Case{R"([{"version": 0, "configurationStatus": "zero"}])", "zero"}}) {
        tarvo_api::contract::records::Simulator record;
        record.versions = Json::parse(c.versions).get<std::vector<tarvo_api::contract::records::SimulatorVersion>>();
        const auto* latest = sim::_latest_version(record);
        if (!c.status) {
            EXPECT_EQ(latest, nullptr) << c.versions;
        } else {
            ASSERT_NE(latest, nullptr) << c.versions;
            EXPECT_EQ(latest->configurationStatus, *c.status) << c.versions;
        }
    }
}

// The image is login_server/name:tag. An empty or null image_name or image_tag falls back to
// repository or tag, and an integer tag prints as a number. A null or empty dataJson logs the
// building message to standard error. A missing login_server or tag logs that the reference is not
// available. In every case the command returns normally.
TEST_F(Catalogue, RetrievePrintsTheImageOfTheLatestVersionOrSaysWhyNot) {
    struct Case {
        const char* versions;
        std::string printed;  // after the "Selected sim:" line
        std::string logged;
    };
    const std::vector<Case> cases = {
        {R"([{"version": 1, "dataJson": {"login_server": "reg.io", "image_name": "acme/pump", "image_tag": "v1"}}])",
         "Image: reg.io/acme/pump:v1\n", ""},
        {R"([{"version": 1, "dataJson": {"login_server": "reg.io", "repository": "acme/pump", "tag": "7",
                                         "image_name": "", "image_tag": null}}])",
         "Image: reg.io/acme/pump:7\n", ""},
        {R"([{"version": 3, "dataJson": {"login_server": "reg.io", "image_name": "[b]x", "image_tag": 4}}])",
         "Image: reg.io/[b]x:4\n", ""},
        {"[]", "No versions found for this sim\n", ""},
        // Only the latest counts, even when an older version has its image.
        {R"([{"version": 1, "dataJson": {"login_server": "reg.io", "image_name": "a", "image_tag": "1"}},
             {"version": 2, "dataJson": null}])",
         "", "Sim is building. Please try again in a moment.\n"},
        {R"([{"version": 2, "dataJson": {}}])", "", "Sim is building. Please try again in a moment.\n"},
        {R"([{"version": 2, "dataJson": {"image_name": "a", "image_tag": "1"}}])", "",
         "Sim image reference is not available yet.\n"},
        {R"([{"version": 2, "dataJson": {"login_server": "reg.io", "image_name": "a"}}])", "",
         "Sim image reference is not available yet.\n"},
    };
    for (const Case& c : cases) {
        set_sims(Json::array({{{"id", "s-1"}, {"name", "pump"}, {"versions", Json::parse(c.versions)}}}));
        // "1" picks the only sim in the menu.
        const Run retrieved = run(sim::_retrieve, "1\n");
        EXPECT_EQ(retrieved.status, std::nullopt) << c.versions << retrieved.err;
        const std::string selected = "Selected sim: pump (uuid: s-1)\n";
        const auto at = retrieved.out.find(selected);
        ASSERT_NE(at, std::string::npos) << retrieved.out;
        EXPECT_EQ(retrieved.out.substr(at + selected.size()), c.printed) << c.versions;
        EXPECT_EQ(retrieved.err, c.logged) << c.versions;
    }
    // The sim is fetched by its organization and id.
    EXPECT_EQ(platform.calls("sims.retrieve").back().path, "/v1/organizations/org-1/simulators/s-1");
}

// Two sims with one name are told apart by uuid, and the second pick fetches s-2.
TEST_F(Catalogue, RetrieveOffersEverySimAndTakesThePickedOne) {
    set_sims(Json::parse(R"([{"id": "s-1", "name": "pump"}, {"id": "s-2", "name": "pump"}])"));
    const Run retrieved = run(sim::_retrieve, "2\n");
    EXPECT_THAT(retrieved.out, HasSubstr("Select a Sim:"));
    EXPECT_THAT(retrieved.out, HasSubstr("pump (uuid: s-1)"));
    EXPECT_THAT(retrieved.out, HasSubstr("Selected sim: pump (uuid: s-2)\n"));
    EXPECT_EQ(platform.calls("sims.retrieve").at(0).params.at("sim"), "s-2");
}

// Assign asks for the project before the menu, hence its "1". With no sims both commands end with
// status 1 and print the no-sims line, and assign lists nothing in the project. With one sim,
// input ending at the menu throws Abort. Neither run retrieves or links anything.
TEST_F(Catalogue, WithoutSimsOrAChoiceRetrieveAndAssignEndWithOneLineAndStatusOne) {
    struct Case {
        void (*twin)();
        const char* input;  // the answers up to the menu of sims, then the end of input
    };
    for (const Case& c : {Case{sim::_retrieve, ""}, Case{sim::_assign, "1\n"}}) {
        set_sims(Json::array());
        const Run empty = run(c.twin, c.input);
        EXPECT_EQ(empty.status, 1);
        EXPECT_THAT(empty.out,
                    HasSubstr("No sims found for this organization. Publish one with `tarvo sim publish`.\n"));
        EXPECT_TRUE(platform.calls("projects.simulators.list").empty());

        // Leaving the menu without a choice: the root application says "Aborted!" (status 1).
        set_sims(Json::parse(R"([{"id": "s-1", "name": "pump"}])"));
        const tarvo_test::CapturedStandardStreams streams(c.input, k_wide);
        EXPECT_THROW(c.twin(), exits::Abort);
    }
    EXPECT_TRUE(platform.calls("sims.retrieve").empty());
    EXPECT_TRUE(platform.calls("projects.simulators.link").empty());
}

// Caught as a Failure, the message is bound for standard output without wrapping and has not been
// printed yet. So the user sees it once, unlike in the run above, where it reached standard output
// with status 1.
TEST_F(Catalogue, WhatFindsNoSimEndsThroughAFailureOnStandardOutput) {
    // _pick_ddm_sim needs an API client, built from the configured API URL.
    const tarvo_api::nocode::APINoCode api(tarvo_core::settings::URL_API());
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* input;
        std::string message;
    };
    const Case cases[] = {
        {"retrieve", sim::_retrieve, "", std::string(sim::k_no_sims)},
        {"assign", sim::_assign, "1\n", std::string(sim::k_no_sims)},
        {"no trained sim", [&] { sim::_pick_ddm_sim(api, "org-1"); }, "",
         "[yellow]No trained data-driven sims found.[/yellow] Train one with `tarvo sim train <dataset>` or `tarvo "
         "cluster sims`."},
    };
    for (const Case& c : cases) {
        set_sims(Json::array());
        const tarvo_test::CapturedStandardStreams streams(c.input, k_wide);
        const std::optional<exits::Failure> failure = tarvo_test::failure_of(c.body);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->message, c.message) << c.name;
        EXPECT_EQ(failure->channel, exits::Channel::out) << c.name;
        EXPECT_FALSE(failure->wrap) << c.name;
        // Said once, by the root application.
        EXPECT_THAT(streams.out(), Not(HasSubstr("found"))) << c.name;
    }
}

// The project already holds s-5 twice and an id, "lost", that matches no sim. Sims already in the
// project are left out of the offer.
TEST_F(Catalogue, AssignOffersTheSimsNotYetInTheProjectAndLinksThoseTicked) {
    set_sims(Json::parse(R"([
      {"id": "s-1", "name": "pump"},
      {"id": "s-2", "name": ""},
      {"id": "s-3", "name": "pump c0", "originSimulatorId": "s-1"},
      {"id": "s-4", "name": "[b]tank", "originSimulatorId": "gone"},
      {"id": "s-5", "name": "mixer"}])"));
    platform.update([](Json& state) { state["projectSimulators"]["p-1"] = {"s-5", "lost", "s-5"}; });

    const Run assigned = run(sim::_assign, "1\n4,2,3\n");
    EXPECT_EQ(assigned.status, std::nullopt) << assigned.err;
    // Assigned entries print by name when a sim matches and by id otherwise, duplicates included,
    // in project order.
    EXPECT_THAT(assigned.out, HasSubstr("Already assigned: mixer, lost, mixer\n"));
    // A sim with an empty name is offered as "unnamed". A cluster is tagged with its origin's
    // name, or the origin id when no sim has it.
    for (const char* offered : {"pump (uuid: s-1)", "unnamed (uuid: s-2)", "pump c0 (uuid: s-3) [cluster of pump]",
                                "[b]tank (uuid: s-4) [cluster of gone]"})
        EXPECT_THAT(assigned.out, HasSubstr(offered));
    EXPECT_THAT(assigned.out, Not(HasSubstr("mixer (uuid")));
    // Linked in the order the picker returns them, which is the order offered.
    std::vector<std::string> linked;
    for (const auto& call : platform.calls("projects.simulators.link")) linked.push_back(call.params.at("sim"));
    // The picks 4,2,3 map onto the offered list s-1..s-4 as s-4, s-2, s-3. They are linked in
    // offered order, s-2, s-3, s-4.
    EXPECT_EQ(linked, (std::vector<std::string>{"s-2", "s-3", "s-4"}));
    const std::string tail = assigned.out.substr(assigned.out.find("Assigned "));
    // The report uses each sim's name, but the id when the name is empty: "Assigned s-2".
    EXPECT_EQ(tail, "Assigned s-2\nAssigned pump c0\nAssigned [b]tank\n");

    // Run again: what was linked is now assigned and no longer offered.
    const Run again = run(sim::_assign, "1\n\n");
    EXPECT_THAT(again.out, HasSubstr("Already assigned: mixer, lost, mixer, s-2, pump c0, [b]tank\n"));
    EXPECT_THAT(again.out, HasSubstr("pump (uuid: s-1)"));
    EXPECT_THAT(again.out, Not(HasSubstr("Assigned ")));
    EXPECT_EQ(platform.calls("projects.simulators.link").size(), 3u);

    // With s-1 added, every sim in org-1 is in the project. Assign says so and returns normally.
    platform.update([](Json& state) { state["projectSimulators"]["p-1"].push_back("s-1"); });
    const Run full = run(sim::_assign, "1\n");
    EXPECT_EQ(full.status, std::nullopt);
    EXPECT_THAT(full.out, HasSubstr("Every sim in this organization is already assigned to the project.\n"));
}

// After one pick the project's list in the platform state holds exactly that sim.
TEST_F(Catalogue, AnEmptyProjectHasNoAlreadyAssignedLine) {
    set_sims(Json::parse(R"([{"id": "s-1", "name": "pump"}])"));
    const Run assigned = run(sim::_assign, "1\n1\n");
    EXPECT_THAT(assigned.out, Not(HasSubstr("Already assigned")));
    EXPECT_THAT(assigned.out, HasSubstr("Assigned pump\n"));
    EXPECT_EQ(platform.state()["projectSimulators"]["p-1"], Json::array({"s-1"}));
}

}  // namespace
