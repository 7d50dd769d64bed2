// `tarvo guidance new|publish|list` as a user runs them against the fake platform.

#include "project_items_fixture.hpp"

namespace {

using tarvo_test::Json;
using testing::HasSubstr;

namespace fs = std::filesystem;

// Adds nothing to ProjectItemsWorld: each test uses its sandbox, fake platform and helpers as they
// are.
class Guidance : public tarvo_test::ProjectItemsWorld {};

// Text after "Created <folder>" on every successful `guidance new`.
constexpr const char* k_next_step = ". Edit its guidance.json, then run `tarvo guidance publish` from it.\n";

// Three empty answers accept the defaults in order: name, type and location. A second identical
// run fails at the folder check, after all prompts, and reports the existing path.
TEST_F(Guidance, NewAsksNameTypeAndLocationOfferingTheDefaults) {
    const auto r = tarvo({"guidance", "new"}, "\n\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Name [my-guidance]: \n"
              "Type (goal, constraint, successCriteria, reward) [constraint]: \n"
              "Location [./]: \n"
              "Created ./my-guidance" +
                  std::string(k_next_step));
    EXPECT_TRUE(fs::is_regular_file(sandbox.home() / "my-guidance" / "guidance.json"));

    const auto again = tarvo({"guidance", "new"}, "\n\n\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, testing::EndsWith("Location [./]: \n./my-guidance already exists\n"));
}

TEST_F(Guidance, NewWithEveryOptionAsksNothing) {
    // With name, type and location given, no prompt is shown. "Avoid Walls!" becomes the folder
    // "avoid-walls", which holds only guidance.json.
    const auto r = tarvo({"guidance", "new", "-n", "Avoid Walls!", "-t", "constraint", "-l", "./"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Created ./avoid-walls" + std::string(k_next_step));
    EXPECT_EQ(tarvo_test::names_in(sandbox.home() / "avoid-walls"), std::vector<std::string>{"guidance.json"});
}

// "Goal" is refused because the type check is case-sensitive. The name and location prompts still
// run first, and the folder is never made.
TEST_F(Guidance, NewWithAnUnknownTypeMakesNothing) {
    const auto r = tarvo({"guidance", "new", "--type", "Goal"}, "\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Name [my-guidance]: \nLocation [./]: \n"
              "type must be one of: goal, constraint, successCriteria, reward\n");
    EXPECT_FALSE(fs::exists(sandbox.home() / "my-guidance"));
}

TEST_F(Guidance, PublishRefusesABrokenManifestBeforeAnyPlatformCall) {
    const std::string home = sandbox.home().string();
    // Each case is a manifest (nullptr means no file) and the start of the one-line error it must
    // produce.
    const struct {
        const char* manifest;  // nullptr: none
        std::string message;
    } cases[] = {
        {nullptr, "No guidance.json in " + home + "/item (create one with `tarvo guidance new`)"},
        {"{\"name\": [", "guidance.json is not valid JSON: "},
        {"[1]", "guidance.json must be a JSON object"},
        {R"({"name": "a", "type": "reward", "file": "../../etc/passwd"})",
         "The reward file '../../etc/passwd' is not in " + home + "/item"},
        {R"({"name": "a", "type": "goal", "conditions": "[red]x"})",
         "A goal item needs \"conditions\" (a condition or a list of them)"},
    };
    for (const auto& c : cases) {
        // A fresh, empty item folder for each case, so no manifest carries over from the previous
        // one.
        fs::remove_all(sandbox.home() / "item");
        fs::create_directories(sandbox.home() / "item");
        if (c.manifest != nullptr) write("item/guidance.json", c.manifest);
        const auto r = tarvo({"guidance", "publish", "item"});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_THAT(r.out, testing::StartsWith(c.message));
        // The only newline is the last character, so the error is exactly one line.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
    }
    // The guard covers all cases: none reached the platform.
    EXPECT_TRUE(platform.journal().empty());
}

// With no path, the working directory, which is the sandbox home, is used.
TEST_F(Guidance, PublishWithoutArgumentsUsesTheWorkingDirectory) {
    const auto r = tarvo({"guidance", "publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No guidance.json in " + sandbox.home().string() + " (create one with `tarvo guidance new`)\n");
}

TEST_F(Guidance, PublishCreatesThenUpdates) {
    ASSERT_EQ(tarvo({"guidance", "new", "-n", "Avoid walls", "-t", "constraint", "-l", "./"}).status, 0);
    // The "1\n" answers the selection prompt. The first publish creates the item, and the second
    // updates the same id.
    const auto first = tarvo({"guidance", "publish", "avoid-walls"}, "1\n");
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string id = platform.state()["guidance"].at(0)["id"];
    EXPECT_THAT(first.out, testing::EndsWith("Published the constraint 'Avoid walls' (uuid: " + id + ")\n"));

    // The positional "ignored" is overridden by --path, which picks the folder to publish.
    const auto second = tarvo({"guidance", "publish", "ignored", "--path", "avoid-walls"}, "1\n");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_THAT(second.out, testing::EndsWith("Updated the constraint 'Avoid walls' (uuid: " + id + ")\n"));
    EXPECT_EQ(platform.calls("projects.guidance.create").size(), 1u);
    EXPECT_EQ(platform.calls("projects.guidance.update").size(), 1u);
    EXPECT_EQ(platform.calls("projects.guidance.update").at(0).params.at("item"), id);
}

// The apostrophe in the name makes the result quote it with double quotes. The folder slug is
// "don-t--fall".
TEST_F(Guidance, PublishShowsANameWithAQuoteBetweenDoubleQuotes) {
    ASSERT_EQ(tarvo({"guidance", "new", "-n", "Don't [fall]", "-t", "reward", "-l", "r"}).status, 0);
    const auto r = tarvo({"guidance", "publish", "-p", "r/don-t--fall"}, "1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string id = platform.state()["guidance"].at(0)["id"];
    EXPECT_THAT(r.out, testing::EndsWith("Published the reward \"Don't [fall]\" (uuid: " + id + ")\n"));
    // The reward file is uploaded before the name lookup and before the create.
    EXPECT_EQ(operations(),
              (std::vector<std::string>{"organizations.list", "projects.list", "projects.guidance.upload_reward_file",
                                        "projects.guidance.get_by_name", "projects.guidance.create"}));
}

TEST_F(Guidance, ListShowsTheItemsAsTheyAre) {
    // Even with no items, the table prints its header row and bottom border.
    const auto empty = tarvo({"guidance", "list"}, "1\n");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_THAT(empty.out, HasSubstr("┃ Name ┃ Type ┃ UUID ┃\n"));
    EXPECT_THAT(empty.out, testing::EndsWith("└──────┴──────┴──────┘\n"));

    platform.update([](Json& state) {
        state["guidance"] = Json::parse(R"([
            {"id": "g-2", "name": "[red]Hot\u001b[2J", "type": "goal", "projectId": "p-1", "organizationId": "org-1"},
            {"id": "g-1", "name": "Avoid walls", "type": "constraint", "projectId": "p-1", "organizationId": "org-1"},
            {"id": "g-9", "name": "Other", "type": "goal", "projectId": "p-9", "organizationId": "org-1"}])");
    });
    const auto r = tarvo({"guidance", "list"}, "1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Markup in the name is shown literally, and the escape byte is shown as \x1b. Rows keep the
    // platform's order (g-2 before g-1).
    EXPECT_THAT(r.out, HasSubstr("│ [red]Hot\\x1b[2J │ goal       │ g-2  │\n"
                                 "│ Avoid walls     │ constraint │ g-1  │\n"));
    // Items of another project (p-9) are left out.
    EXPECT_THAT(r.out, testing::Not(HasSubstr("Other")));
}

}  // namespace
