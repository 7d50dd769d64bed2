/*
 * Tests the guidance flow. read_manifest checks a folder's guidance.json and either gives its
 * record or throws GuidanceManifestError with a fixed message. folder_name and create scaffold a
 * new item folder, and publish sends a manifest to the fake platform. Every test runs in a fresh
 * temporary folder that SetUp makes the working directory and TearDown leaves, so relative paths
 * such as "item" land inside it. The create tests read back what they wrote through read_manifest,
 * and the publish tests build their folder with create, so each step is checked through the next.
 */
#include "tarvo_cli/flows/guidance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "fakes/fake_platform.hpp"
#include "files/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace guidance = tarvo_cli::flows::guidance;
using guidance::GuidanceManifest;
using guidance::GuidanceManifestError;
using Json = pytext::ordered_json;

// Tests run in a fresh folder as the working directory, as a user runs `tarvo guidance` in theirs.
class InFolder : public testing::Test {
protected:
    // The working directory belongs to the whole process, so until TearDown every relative path in
    // a test, and in the code under test, resolves inside the temporary folder.
    void SetUp() override { fs::current_path(m_folder.path()); }
    // The fixture's members outlive TearDown, so the process moves back out of the temporary
    // folder before m_folder is destroyed.
    void TearDown() override { fs::current_path(m_before); }

    // Gives the absolute working directory, which after SetUp is the temporary folder. Expected
    // messages are built from it because read_manifest shows folders as absolute paths.
    fs::path here() const { return fs::current_path(); }

    // Creates any missing parent folders first; a bare name such as "guidance.json" has no parent
    // path, so nothing is created for it. Binary mode writes the bytes exactly as given, so later
    // byte comparisons stay exact.
    static void write(const fs::path& path, const std::string& content) {
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // The message read_manifest gives for the folder, or "" when it passes.
    static std::string fault(const std::string& folder) {
        // Only GuidanceManifestError is caught. Any other exception escapes and fails the test, so
        // it is never mistaken for a message.
        try {
            guidance::read_manifest(folder);
            return "";
        } catch (const GuidanceManifestError& error) {
            return error.what();
        }
    }

private:
    // Captured when the fixture is constructed, before SetUp changes directory, so it holds the
    // directory the test run started in.
    fs::path m_before = fs::current_path();
    tarvo_test::TempDir m_folder;
};

using ReadManifest = InFolder;

// The cases show the order of the checks. A null name with a bad type reports the name, so the
// name is checked before the type. On a reward, "conditions" is refused before "file" is looked
// at. A "file" key counts on a goal even when null, and a string of conditions is refused like a
// missing one. A bad file value is shown as None, as True or as the number, and a string in single
// quotes, or in double quotes when it holds a single quote.
TEST_F(ReadManifest, EveryFaultOfShapeHasItsMessage) {
    const std::string folder = (here() / "item").string();
    const struct {
        const char* manifest;  // nullptr: no guidance.json
        const char* message;
    } cases[] = {
        {nullptr, "No guidance.json in {folder} (create one with `tarvo guidance new`)"},
        {"[]", "guidance.json must be a JSON object"},
        {"\"text\"", "guidance.json must be a JSON object"},
        {"{}", "guidance.json needs a non-empty \"name\""},
        {R"({"name": "   ", "type": "goal", "conditions": []})", "guidance.json needs a non-empty \"name\""},
        {R"({"name": 5, "type": "goal", "conditions": []})", "guidance.json needs a non-empty \"name\""},
        {R"({"name": null, "type": "Goal"})", "guidance.json needs a non-empty \"name\""},
        {R"({"name": "a", "type": "Goal", "conditions": []})",
         "guidance.json \"type\" must be one of: goal, constraint, successCriteria, reward"},
        {R"({"name": "a", "type": "success_criteria", "conditions": []})",
         "guidance.json \"type\" must be one of: goal, constraint, successCriteria, reward"},
        {R"({"name": "a", "conditions": []})",
         "guidance.json \"type\" must be one of: goal, constraint, successCriteria, reward"},
        {R"({"name": "a", "type": ["goal"], "conditions": []})",
         "guidance.json \"type\" must be one of: goal, constraint, successCriteria, reward"},
        {R"({"name": "a", "type": "reward", "conditions": null, "file": "reward.py"})",
         "A reward item is code: give it a \"file\", not \"conditions\""},
        {R"({"name": "a", "type": "reward", "file": null})", "The reward file None is not in {folder}"},
        {R"({"name": "a", "type": "reward", "file": true})", "The reward file True is not in {folder}"},
        {R"({"name": "a", "type": "reward", "file": 7})", "The reward file 7 is not in {folder}"},
        {R"({"name": "a", "type": "reward", "file": "missing.py"})", "The reward file 'missing.py' is not in {folder}"},
        {R"({"name": "a", "type": "reward", "file": "it's.py"})", "The reward file \"it's.py\" is not in {folder}"},
        {R"({"name": "a", "type": "reward", "file": "src"})", "The reward file 'src' is not in {folder}"},
        {R"({"name": "a", "type": "reward"})", "The reward file 'reward.py' is not in {folder}"},
        {R"({"name": "a", "type": "constraint", "conditions": [], "file": "r.py"})",
         "Only a reward item has a \"file\"; a constraint has \"conditions\""},
        {R"({"name": "a", "type": "goal", "conditions": [], "file": null})",
         "Only a reward item has a \"file\"; a goal has \"conditions\""},
        {R"({"name": "a", "type": "goal"})", "A goal item needs \"conditions\" (a condition or a list of them)"},
        {R"({"name": "a", "type": "goal", "conditions": "x > 1"})",
         "A goal item needs \"conditions\" (a condition or a list of them)"},
        {R"({"name": "a", "type": "successCriteria", "conditions": null})",
         "A successCriteria item needs \"conditions\" (a condition or a list of them)"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's files, so a case without a manifest really has no
        // guidance.json; src/r.py is remade so the "src" case names a folder that exists.
        fs::remove_all("item");
        fs::create_directories("item/src");
        write("item/src/r.py", "pass\n");
        if (c.manifest != nullptr) write("item/guidance.json", c.manifest);
        std::string expected = c.message;
        // Only the first "{folder}" is replaced, and 8 is its length. For example, "No
        // guidance.json in {folder} (...)" becomes "No guidance.json in <cwd>/item (...)".
        if (const auto at = expected.find("{folder}"); at != std::string::npos) expected.replace(at, 8, folder);
        // The streamed manifest names the case that failed.
        EXPECT_EQ(fault("item"), expected) << (c.manifest ? c.manifest : "(none)");
    }
}

// The record trims the name and drops unknown keys such as "extra". Conditions may be an object as
// well as a list, and JSON escapes in the name become UTF-8. A reward without "file" gets
// "reward.py". A given file path is kept as written, not normalised, as long as it resolves inside
// the folder: "./src/../reward.py" reaches item/reward.py.
TEST_F(ReadManifest, WellFormedManifestsGiveTheirRecord) {
    const struct {
        const char* manifest;
        GuidanceManifest record;
    } cases[] = {
        {R"({"name": "  Avoid walls  ", "type": "constraint", "conditions": [], "extra": 1})",
         {.name = "Avoid walls", .type = "constraint", .conditions = Json::array()}},
        {R"({"name": "g", "type": "goal", "conditions": {}})",
         {.name = "g", .type = "goal", .conditions = Json::object()}},
        {R"({"name": "s", "type": "successCriteria", "conditions": [{"all": [{"x": {">": 1}}]}]})",
         {.name = "s", .type = "successCriteria", .conditions = Json::parse(R"([{"all": [{"x": {">": 1}}]}])")}},
        {R"({"name": "r", "type": "reward"})", {.name = "r", .type = "reward", .reward_file = "reward.py"}},
        {R"({"name": "r", "type": "reward", "file": "src/r.py"})",
         {.name = "r", .type = "reward", .reward_file = "src/r.py"}},
        {R"({"name": "r", "type": "reward", "file": "./src/../reward.py"})",
         {.name = "r", .type = "reward", .reward_file = "./src/../reward.py"}},
        {"{\"name\": \"\\u00dcber\", \"type\": \"goal\", \"conditions\": []}",
         {.name = "\u00dcber", .type = "goal", .conditions = Json::array()}},
    };
    for (const auto& c : cases) {
        fs::remove_all("item");
        // Both reward files exist, so every reward case's path resolves to a real file inside
        // item.
        write("item/reward.py", "pass\n");
        write("item/src/r.py", "pass\n");
        write("item/guidance.json", c.manifest);
        // The comparison covers every field, so fields a case leaves out, such as reward_file on a
        // goal, must equal their default values in the record read.
        EXPECT_EQ(guidance::read_manifest("item"), c.record) << c.manifest;
    }
}

// The missing-manifest message shows the argument made absolute against the working directory and
// normalised without touching the disk. "", "." and "./" all give cwd, "a/./b/..//" gives cwd/a,
// and trailing separators are dropped.
TEST_F(ReadManifest, TheFolderIsShownAbsoluteAndNormalised) {
    fs::create_directories("a/b");
    const std::string cwd = here().string();
    const struct {
        const char* argument;
        std::string folder;
    } cases[] = {
        {"./", cwd}, {"", cwd}, {".", cwd}, {"a/./b/..//", cwd + "/a"}, {"a/b/", cwd + "/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fault(c.argument), "No guidance.json in " + c.folder + " (create one with `tarvo guidance new`)")
            << c.argument;
    }
    fs::create_directories("a/guidance.json");  // a folder of that name is no manifest
    EXPECT_EQ(fault("a"), "No guidance.json in " + cwd + "/a (create one with `tarvo guidance new`)");
}

// Empty text, an unclosed object, a trailing comma and byte sequences that are not valid UTF-8 all
// fail to parse. The message keeps a fixed prefix, and whatever detail follows must not carry the
// "[json.exception" tag.
TEST_F(ReadManifest, TextThatIsNotJsonIsReportedAsSuch) {
    const char* const texts[] = {"", "{", "{\"name\": \"a\",}", "{\"name\": \"\xff\xfe\"}", "\xc3\x28"};
    for (const char* text : texts) {
        write("guidance.json", text);
        EXPECT_THAT(fault("."), testing::StartsWith("guidance.json is not valid JSON: ")) << text;
        EXPECT_THAT(fault("."), testing::Not(testing::HasSubstr("[json.exception"))) << text;
    }
    // Three hundred nested brackets are allowed by the JSON grammar, but the reader is expected to
    // refuse them with the same not-valid message.
    write("guidance.json", std::string(300, '[') + std::string(300, ']'));
    EXPECT_THAT(fault("."), testing::StartsWith("guidance.json is not valid JSON: "));
}

// The reward file is uploaded to the platform: it must be the item's own code.
TEST_F(ReadManifest, ARewardFileMustResolveInsideTheFolder) {
    // The file is resolved through symlinks before the containment check. out.py looks local but
    // links outside, so it fails; in.py links to src/r.py and passes. The two "../" paths climb
    // out, and an absolute path passes only when it points inside item.
    write("secret.py", "TOKEN = 1\n");
    write("item/src/r.py", "pass\n");
    const std::string outside = (here() / "secret.py").string();
    const std::string inside = (here() / "item" / "src" / "r.py").string();
    fs::create_symlink("../secret.py", "item/out.py");
    fs::create_symlink("src/r.py", "item/in.py");
    // The default file, reward.py, is an absolute link to secret.py; it is checked after the loop.
    fs::create_symlink(here() / "secret.py", "item/reward.py");
    const struct {
        std::string file;
        bool passes;
    } cases[] = {
        {"../secret.py", false}, {"src/../../secret.py", false},
        {outside, false},        {"out.py", false},
        {"in.py", true},         {"src/r.py", true},
        {inside, true},
    };
    for (const auto& c : cases) {
        // dump escapes the path, so even an absolute path is stored as a proper JSON string.
        write("item/guidance.json", Json{{"name", "r"}, {"type", "reward"}, {"file", c.file}}.dump());
        // The message quotes the file as written in the manifest, not as resolved.
        const std::string expected =
            c.passes ? "" : "The reward file '" + c.file + "' is not in " + (here() / "item").string();
        EXPECT_EQ(fault("item"), expected) << c.file;
    }
    write("item/guidance.json", R"({"name": "r", "type": "reward"})");  // reward.py leads out
    EXPECT_EQ(fault("item"), "The reward file 'reward.py' is not in " + (here() / "item").string());

    fs::create_symlink("item", "alias");  // a folder reached through a link holds its own files
    write("item/guidance.json", R"({"name": "r", "type": "reward", "file": "in.py"})");
    // The folder itself is resolved too. in.py lands in item/src, and that counts as inside alias
    // rather than being compared with the unresolved alias path.
    EXPECT_EQ(fault("alias"), "");
}

using Create = InFolder;

// Letters are lowercased with Unicode rules, including the final-sigma form, and kept, as are
// digits such as ² and ½. Every other character becomes one dash each, so runs are not merged.
// Dashes are trimmed from both ends, and a name left empty becomes "guidance": "***" gives "---",
// then "", then "guidance".
TEST_F(Create, FolderNamesFollowTheName) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"my-guidance", "my-guidance"},
        {"Avoid Walls!", "avoid-walls"},
        {"Speed  Limit", "speed--limit"},
        {"***", "guidance"},
        {"", "guidance"},
        {"   ", "guidance"},
        {"\u00dcber 9000", "\u00fcber-9000"},
        {"x\u00b2 + \u00bd", "x\u00b2---\u00bd"},  // numbers the C library does not call alphanumeric
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
        {"\u0130", "i"},  // lowers to i and a combining dot, which is no letter
        {"a_b.c/d", "a-b-c-d"},
        {"--x--", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(guidance::folder_name(c.name), c.folder) << c.name;
}

TEST_F(Create, AConstraintGetsAManifestWithEmptyConditions) {
    // The returned path joins the parent to the folder name. With no parent given it is
    // "./avoid-walls". The manifest is written with a two-space indent, a final line feed and
    // empty conditions.
    EXPECT_EQ(guidance::create("Avoid Walls!", "constraint"), "./avoid-walls");
    // A non-reward item gets only its manifest and no code file.
    EXPECT_EQ(tarvo_test::names_in("avoid-walls"), std::vector<std::string>{"guidance.json"});
    EXPECT_EQ(files::read_file("avoid-walls/guidance.json"),
              "{\n  \"name\": \"Avoid Walls!\",\n  \"type\": \"constraint\",\n  \"conditions\": []\n}\n");
    EXPECT_EQ(guidance::read_manifest("./avoid-walls"),
              (GuidanceManifest{.name = "Avoid Walls!", .type = "constraint", .conditions = Json::array()}));
}

TEST_F(Create, ARewardGetsItsCodeScaffold) {
    // A reward gets reward.py from REWARD_TEMPLATE, and its manifest names that file in "file"
    // instead of having "conditions"; "R" gives the lowercase folder "r".
    EXPECT_EQ(guidance::create("R", "reward", "out"), "out/r");
    EXPECT_EQ(tarvo_test::names_in("out/r"), (std::vector<std::string>{"guidance.json", "reward.py"}));
    EXPECT_EQ(files::read_file("out/r/reward.py"), guidance::REWARD_TEMPLATE);
    // The template's length is fixed here, and the publish tests check that same size for the
    // uploaded file.
    EXPECT_EQ(guidance::REWARD_TEMPLATE.size(), 329u);
    EXPECT_EQ(files::read_file("out/r/guidance.json"),
              "{\n  \"name\": \"R\",\n  \"type\": \"reward\",\n  \"file\": \"reward.py\"\n}\n");
    EXPECT_EQ(guidance::read_manifest("out/r"),
              (GuidanceManifest{.name = "R", .type = "reward", .reward_file = "reward.py"}));
}

TEST_F(Create, TheManifestIsPureAscii) {
    const struct {
        const char* name;
        const char* written;
        const char* read;  // the name as read_manifest gives it back, trimmed
    } cases[] = {
        {"\u00dcber \"9000\"", R"("\u00dcber \"9000\"")", "\u00dcber \"9000\""},
        {"\U0001F600 tab\t", R"("\ud83d\ude00 tab\t")", "\U0001F600 tab"},
        {"back\\slash\x7f", R"("back\\slash\u007f")", "back\\slash\x7f"},
    };
    for (const auto& c : cases) {
        // The three names give different folders under "ascii", so none is refused as already
        // existing.
        const std::string folder = guidance::create(c.name, "goal", "ascii");
        const std::string manifest = files::read_file(folder + "/guidance.json");
        EXPECT_THAT(manifest, testing::HasSubstr(std::string("\"name\": ") + c.written + ",")) << c.name;
        // Counts bytes with the high bit set, which every UTF-8 byte outside ASCII has.
        EXPECT_EQ(std::count_if(manifest.begin(), manifest.end(), [](char ch) { return (ch & 0x80) != 0; }), 0);
        EXPECT_EQ(guidance::read_manifest(folder).name, c.read);
    }
}

TEST_F(Create, EveryTypeScaffoldsAManifestThatReads) {
    for (const std::string_view type : guidance::TYPES) {
        // The parent "all/" ends in a separator, and folder names are lowercased, so
        // successCriteria gives item-successcriteria.
        const std::string folder = guidance::create("item " + std::string(type), std::string(type), "all/");
        EXPECT_EQ(guidance::read_manifest(folder).type, type);
    }
    EXPECT_EQ(tarvo_test::names_in("all"),
              (std::vector<std::string>{"item-constraint", "item-goal", "item-reward", "item-successcriteria"}));
}

// Type names must match exactly, case included. A refused type throws before any folder is made,
// and its message lacks the "guidance.json" prefix that read_manifest's has.
TEST_F(Create, RefusalsWriteNothing) {
    for (const char* type : {"Reward", "", "goals", "success_criteria"}) {
        try {
            guidance::create("x", type, "nowhere");
            ADD_FAILURE() << type;
        } catch (const GuidanceManifestError& error) {
            EXPECT_STREQ(error.what(), "type must be one of: goal, constraint, successCriteria, reward");
        }
    }
    EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(Create, AnExistingFolderIsNeverWrittenInto) {
    EXPECT_EQ(guidance::create("my-guidance", "constraint"), "./my-guidance");
    write("my-guidance/guidance.json", "{\"mine\": true}");
    fs::create_directory_symlink("elsewhere", "dangling");
    // Each target already exists in some form: the folder create made, another name that maps to
    // it ("MY GUIDANCE!" gives my-guidance), and a dangling symlink. The symlink must not be
    // followed, or "elsewhere" would appear.
    for (const char* name : {"my-guidance", "MY GUIDANCE!", "dangling"}) {
        try {
            guidance::create(name, "goal");
            ADD_FAILURE() << name;
        } catch (const GuidanceManifestError& error) {
            EXPECT_EQ(std::string(error.what()), "./" + guidance::folder_name(name) + " already exists");
        }
    }
    EXPECT_EQ(files::read_file("my-guidance/guidance.json"), "{\"mine\": true}");
    EXPECT_FALSE(fs::exists("elsewhere"));
}

TEST_F(Create, ABlankNameMakesAFolderWhoseManifestAsksForOne) {
    // With an empty parent the path has no "./". The blank name gives the folder "guidance" but is
    // written untrimmed, so reading it back fails the name check.
    EXPECT_EQ(guidance::create("  ", "goal", ""), "guidance");
    EXPECT_EQ(files::read_file("guidance/guidance.json"),
              "{\n  \"name\": \"  \",\n  \"type\": \"goal\",\n  \"conditions\": []\n}\n");
    EXPECT_EQ(fault("guidance"), "guidance.json needs a non-empty \"name\"");
}

// Publishing against the fake platform: one project "p-1" of organization "org-1".
class Publish : public InFolder {
protected:
    // The platform must be started before SignedInHome is built from it, so m_home is optional and
    // emplaced here instead of being built with the fixture.
    void SetUp() override {
        InFolder::SetUp();
        platform.start();
        m_home.emplace(platform);
    }

    // Each call builds a fresh client aimed at the fake platform, always for org-1 and p-1.
    guidance::Published publish(const std::string& folder) {
        const tarvo_api::nocode::APINoCode api(platform.url());
        return guidance::publish(api, folder, "org-1", "p-1");
    }

    tarvo_fakes::FakePlatform platform{Json::parse(R"({
        "tokens": ["test-token"],
        "organizations": [{"uuid": "org-1", "name": "Acme"}],
        "projects": [{"id": "p-1", "name": "Robots", "organizationId": "org-1"}]})")};

private:
    std::optional<tarvo_fakes::SignedInHome> m_home;
};

// publish looks the item up by trimmed name and type. If nothing is found it creates the item;
// otherwise it updates that item by id, sending only the conditions. The padded " Avoid walls "
// therefore reaches the same item, and created is false.
TEST_F(Publish, CreatesThenUpdatesTheItemOfThatNameAndType) {
    guidance::create("Avoid walls", "constraint");
    const auto first = publish("./avoid-walls");
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.item.name, "Avoid walls");
    EXPECT_EQ(first.item.type, "constraint");

    write("avoid-walls/guidance.json",
          R"({"name": " Avoid walls ", "type": "constraint", "conditions": [{"distance": {">": 1}}]})");
    const auto second = publish("avoid-walls");
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.item.id, first.item.id);
    EXPECT_EQ(second.item.conditions, Json::parse(R"([{"distance": {">": 1}}])"));

    std::vector<std::string> operations;
    for (const auto& request : platform.journal()) operations.push_back(request.operation);
    EXPECT_EQ(operations, (std::vector<std::string>{"projects.guidance.get_by_name", "projects.guidance.create",
                                                    "projects.guidance.get_by_name", "projects.guidance.update"}));
    // The second lookup comes from the padded name and shows the name reaching the platform
    // trimmed.
    const auto lookup = platform.calls("projects.guidance.get_by_name").at(1);
    EXPECT_EQ(lookup.query_value("name"), "Avoid walls");
    EXPECT_EQ(lookup.query_value("type"), "constraint");
    EXPECT_EQ(platform.calls("projects.guidance.create").at(0).fields,
              Json::parse(R"({"type": "constraint", "name": "Avoid walls", "conditions": []})"));
    EXPECT_EQ(platform.calls("projects.guidance.update").at(0).params.at("item"), first.item.id);
    EXPECT_EQ(platform.calls("projects.guidance.update").at(0).fields,
              Json::parse(R"({"conditions": [{"distance": {">": 1}}]})"));

    // Another type of the same name is another item.
    write("avoid-walls/guidance.json", R"({"name": "Avoid walls", "type": "goal", "conditions": {}})");
    EXPECT_TRUE(publish("avoid-walls").created);
}

// A reward uploads its file before each create or update, and the item's dataUrl comes from that
// upload. Republishing through "speed/" reaches the same item but uploads again, so platform state
// holds two files and the update carries the second one's dataUrl.
TEST_F(Publish, ARewardUploadsItsCodeEveryTime) {
    guidance::create("Speed", "reward");
    const auto first = publish("speed");
    const auto second = publish("speed/");
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(second.created);
    const auto uploads = platform.calls("projects.guidance.upload_reward_file");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads.at(0).part("file")->filename, "reward.py");
    EXPECT_EQ(uploads.at(0).part("file")->size, guidance::REWARD_TEMPLATE.size());
    const Json files_state = platform.state()["guidanceFiles"];
    EXPECT_EQ(platform.calls("projects.guidance.create").at(0).fields,
              (Json{{"type", "reward"}, {"name", "Speed"}, {"dataUrl", files_state.at(0)["dataUrl"]}}));
    EXPECT_EQ(platform.calls("projects.guidance.update").at(0).fields,
              (Json{{"dataUrl", files_state.at(1)["dataUrl"]}}));
    EXPECT_EQ(second.item.dataUrl, files_state.at(1)["dataUrl"]);
}

// The upload comes before the lookup. With the lookup refused, the uploaded file stays on the
// platform, nothing is created, and the status error reaches the caller as thrown.
TEST_F(Publish, StopsAtTheFirstFailureAndLeavesTheUpload) {
    guidance::create("Speed", "reward");
    platform.refuse("projects.guidance.get_by_name", 503, "Try later");
    EXPECT_THROW(publish("speed"), tarvo_api::common::APIStatusError);
    EXPECT_EQ(platform.calls("projects.guidance.upload_reward_file").size(), 1u);
    EXPECT_EQ(platform.state()["guidanceFiles"].size(), 1u);
    EXPECT_TRUE(platform.calls("projects.guidance.create").empty());
}

TEST_F(Publish, ABrokenManifestReachesNoPlatform) {
    write("bad/guidance.json", "[]");
    // The manifest is checked before any request, so the journal stays empty.
    EXPECT_THROW(publish("bad"), GuidanceManifestError);
    EXPECT_TRUE(platform.journal().empty());
}

}  // namespace
