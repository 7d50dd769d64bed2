/*
 * Tests the helpers that turn a sim's slot mappings into a replay plan and then replay recorded
 * episodes against a served reference sim. normalized gives the identity used to compare names,
 * _path parses a slot name into Keys, and set_slot and read_slot write and read values through
 * those keys. mapping_names and plan_analysis match the sim's mappings to the node's dataset
 * columns and produce a Plan. rollout_episode drives a client through one reset and then steps,
 * using that Plan. The Replay fixture gives each test a served reference sim and a client that has
 * already run init and make; subclasses pass settings such as max_steps or step_delay_ms to the
 * served sim.
 */
#include "tarvo_cli/flows/sim_replay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "fakes/served_sims.hpp"
#include "support/temp_dir.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/networking/sim/client.hpp"

namespace {

namespace publication = tarvo_cli::flows::sim_publication;
using publication::Json;
using publication::Key;
using publication::PublishReportError;
using publication::SlotColumn;

// The identity trims both ends, lowers case and turns each run of white space, tabs included, into
// a single underscore. Other punctuation is kept, so "a-b" and "a_b" stay distinct and the empty
// name stays empty.
TEST(Normalized, TrimsLowersAndJoinsWhiteSpaceRuns) {
    EXPECT_EQ(publication::normalized("  Wind\tSpeed (m/s) "), "wind_speed_(m/s)");
    EXPECT_EQ(publication::normalized("wind speed (M/S)"), "wind_speed_(m/s)");
    EXPECT_NE(publication::normalized("a-b"), publication::normalized("a_b"));
    EXPECT_EQ(publication::normalized(""), "");
}

// Lowering works on code points and is not limited to ASCII. A capital sigma at the end of a word
// becomes the final form, an ideographic space counts as white space, and one capital can lower to
// two code points.
TEST(Normalized, LowersEveryScriptAsTheRestOfTheSystemDoes) {
    const struct {
        const char* name;
        const char* identity;
    } cases[] = {
        {"TEMP\u00c9RATURE", "temp\u00e9rature"},                  // TEMPÉRATURE
        {"temp\u00e9rature", "temp\u00e9rature"},                  // température, already lower
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // ΟΔΟΣ ends in a final sigma
        {" \u03a0\u0399\u0395\u03a3\u0397 \u039f\u0394\u039f\u03a3\u3000(BAR) ",
         "\u03c0\u03b9\u03b5\u03c3\u03b7_\u03bf\u03b4\u03bf\u03c2_(bar)"},  // ΠΙΕΣΗ ΟΔΟΣ (BAR)
        {"\u0130NLET", "i\u0307nlet"},                                      // İ lowers to two code points
        {"Stra\u00dfe", "stra\u00dfe"},                                     // ß has no lower case of its own
        {"\uff36\uff2f\uff2c\uff34", "\uff56\uff4f\uff4c\uff54"},           // fullwidth VOLT
    };
    for (const auto& c : cases) EXPECT_EQ(publication::normalized(c.name), c.identity) << c.name;
}

// A slot name is a sequence of bracketed literals. Quoted text, in single or double quotes, gives
// a string key, and a signed integer gives an int key. Spaces are allowed around and inside the
// brackets. An empty or blank name gives no keys, which addresses the whole value.
TEST(SlotPath, ReadsBracketedLiterals) {
    const std::vector<std::pair<std::string, std::vector<Key>>> cases{
        {"[0]", {Key{std::int64_t{0}}}},
        {"['a'][1]", {Key{std::string("a")}, Key{std::int64_t{1}}}},
        {"  [0]  ", {Key{std::int64_t{0}}}},
        {"[ 0 ]", {Key{std::int64_t{0}}}},
        {"[\"b\"][-1]", {Key{std::string("b")}, Key{std::int64_t{-1}}}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& [name, keys] : cases) EXPECT_EQ(publication::_path(name), keys) << name;
}

TEST(SlotPath, StrayTextIsNotAddressableAndBareWordsAreNoLiterals) {
    // These are a bare word, text after a valid bracket, and text after a valid bracket with
    // spaces before it. Each is outside any bracket, so each raises PublishReportError naming the
    // slot.
    for (const std::string name : {"speed", "[0]x", " [0] y"}) {
        try {
            publication::_path(name);
            ADD_FAILURE() << name;
        } catch (const PublishReportError& e) {
            EXPECT_EQ(std::string(e.what()), "Can't address the sim's slot '" + name + "'");
        }
    }
    // The literal reading comes first, so stray text after a bad bracket fails there.
    for (const std::string name : {"[a]", "[]", "[a]x", "[__import__('os').system('true')]"})
        EXPECT_THROW(publication::_path(name), std::invalid_argument) << name;
}

// set_slot gives the value the JSON kind of the entry it replaces, writes it in place and returns
// the root it was given.
TEST(SetSlot, CastsToTheKindOfTheEntryInPlace) {
    struct Case {
        Json entry;
        Json value;
        Json expected;
    };
    // An integer entry rounds halves to even: 2.5 becomes 2, 3.5 becomes 4, -0.5 becomes 0, and
    // true becomes 1. A float entry keeps 2.5 and parses "1.5" from text. A boolean or array entry
    // is replaced by a float, so false takes 2.5 and [] takes 2.0.
    const std::vector<Case> cases{
        {0, 2.5, 2},       {0, 3.5, 4},       {0, -0.5, 0},
        {0, 7, 7},         {0, true, 1},      {0.0, 2.5, 2.5},
        {false, 2.5, 2.5}, {0.0, "1.5", 1.5}, {Json::array(), 2, 2.0},
    };
    for (const Case& c : cases) {
        Json action{{"a", {0, c.entry}}};
        Json& returned = publication::set_slot(action, "['a'][1]", c.value);
        EXPECT_EQ(&returned, &action);
        EXPECT_EQ(action["a"][1], c.expected) << c.entry << " <- " << c.value;
        // Comparing types as well as values separates 2 from 2.0, which compare equal as JSON
        // numbers.
        EXPECT_EQ(action["a"][1].type(), c.expected.type()) << c.entry << " <- " << c.value;
        EXPECT_EQ(action["a"][0], 0);
    }
    // With the empty path the root itself is cast, so the integer 7 takes 2.5 as 2.
    Json whole = 7;
    EXPECT_EQ(publication::set_slot(whole, "", 2.5), 2);
}

// An index past the end and a string key into an array both raise std::out_of_range.
TEST(SetSlot, MissingSlotsAndValuesBeyondWholeNumbersFailWithAMessage) {
    Json action = Json::array({0, 0.0});
    EXPECT_THROW(publication::set_slot(action, "[2]", 1.0), std::out_of_range);
    EXPECT_THROW(publication::set_slot(action, "['a']", 1.0), std::out_of_range);
    // Each value lies outside the signed 64-bit range: 1e300 and the largest unsigned value lie
    // above it and -1e19 lies below it. Each raises std::out_of_range naming the slot.
    for (const Json& huge : {Json(1e300), Json(-1e19), Json(std::numeric_limits<std::uint64_t>::max())}) {
        try {
            publication::set_slot(action, "[0]", huge);
            ADD_FAILURE() << huge;
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("does not fit the whole-number slot '[0]'"), std::string::npos);
        }
    }
    EXPECT_THROW(publication::set_slot(action, "[0]", std::nan("")), std::domain_error);
    EXPECT_THROW(publication::set_slot(action, "[0]", "fast"), std::invalid_argument);
    // None of the failed writes changed the action.
    EXPECT_EQ(action, Json::array({0, 0.0}));
}

// read_slot answers with a double only when the addressed value is one finite number, which may be
// numeric text or a boolean (true gives 1.0). Every other outcome gives nullopt and does not
// throw: two numbers, plain text, NaN, infinity, a missing key, an index into an object, or a name
// that fails to parse.
TEST(ReadSlot, GivesFiniteNumbersOrNothing) {
    const Json obs{{"one", {3}},           {"two", {1, 2}},       {"word", "fast"},
                   {"number_text", "2.5"}, {"nan", std::nan("")}, {"inf", std::numeric_limits<double>::infinity()},
                   {"flag", true}};
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"['one']", 3.0},
        {"['two']", std::nullopt},
        {"['word']", std::nullopt},
        {"['number_text']", 2.5},
        {"['nan']", std::nullopt},
        {"['inf']", std::nullopt},
        {"['flag']", 1.0},
        {"['absent']", std::nullopt},
        {"[0]", std::nullopt},
        // A slot named like code is parsed, fails to parse, and reads nothing.
        {"['one']); __import__('os').system('false'", std::nullopt},
    };
    for (const auto& [slot, expected] : cases) EXPECT_EQ(publication::read_slot(obs, slot), expected) << slot;
}

// mapping_names lists the candidate names to try. Empty strings, names that are not strings, and
// repeats are dropped. In these cases the mapped name leads only when the slot is a single integer
// index such as [0]. String-keyed or nested slots put their own name first.
TEST(MappingNames, PlatformNameFirstWithoutRepeats) {
    const std::vector<std::pair<Json, std::vector<std::string>>> cases{
        {{{"name", "[0]"}, {"name_mapped", "speed"}}, {"speed", "[0]"}},
        {{{"name", "['pos']"}, {"name_mapped", "pos"}}, {"['pos']", "pos"}},
        {{{"name", "[0][1]"}, {"name_mapped", "speed"}}, {"[0][1]", "speed"}},
        {{{"name", "[3]"}}, {"[3]"}},
        {{{"name_mapped", "speed"}}, {"speed"}},
        {{{"name", "[0]"}, {"name_mapped", "[0]"}}, {"[0]"}},
        {{{"name", ""}, {"name_mapped", ""}}, {}},
        {Json::object(), {}},
        {{{"name", 5}, {"name_mapped", "speed"}}, {"speed"}},
    };
    for (const auto& [mapping, names] : cases) EXPECT_EQ(publication::mapping_names(mapping), names) << mapping;
}

// The node's columns: identifiers with their raw names.
Json node_columns(const Json& sensors, const Json& actions) {
    Json columns{
        {"sensor_variables", Json::array()}, {"action_variables", Json::array()}, {"raw_names", Json::object()}};
    for (const auto& [id, raw] : sensors.items()) {
        columns["sensor_variables"].push_back(id);
        columns["raw_names"][id] = raw;
    }
    for (const auto& [id, raw] : actions.items()) {
        columns["action_variables"].push_back(id);
        columns["raw_names"][id] = raw;
    }
    return columns;
}

// The mapped name is added only when it is non-empty, so slot(x) gives a mapping that has no
// name_mapped key.
Json slot(const std::string& name, const std::string& mapped = "") {
    Json mapping{{"name", name}};
    if (!mapped.empty()) mapping["name_mapped"] = mapped;
    return mapping;
}

// Only PublishReportError is turned into text; any other exception passes through to the test.
std::string refusal(const Json& mappings, const Json& columns) {
    try {
        publication::plan_analysis(mappings, columns);
    } catch (const PublishReportError& e) {
        return e.what();
    }
    return "(no refusal)";
}

// Each slot tries its candidates in order against the identities of the columns. Slot [0] tries
// "speed" first and matches s1, even though s2's raw name is "[0]". Slot [1] matches nothing and
// is dropped. Slot ['w'] reaches "wind_speed", which both s3 and s4 give, and it takes s3. Slot
// [9] is dropped.
TEST(PlanAnalysis, JoinsByNameIdentityCandidateOrderFirst) {
    const Json columns = node_columns({{"s1", "Speed"}, {"s2", "[0]"}, {"s3", " Wind  Speed "}, {"s4", "wind speed"}},
                                      {{"a1", "Throttle"}});
    const publication::Plan plan = publication::plan_analysis(
        {{"sensors", {slot("[0]", "speed"), slot("[1]", "nothing"), slot("['w']", "wind speed"), slot("[9]", "gone")}},
         {"actions", {slot("[0]", "throttle")}}},
        columns);
    EXPECT_EQ(plan.sensors, (std::vector<SlotColumn>{{"[0]", "s1"}, {"['w']", "s3"}}));
    EXPECT_EQ(plan.actions, (std::vector<SlotColumn>{{"[0]", "a1"}}));
    // core holds the raw names of the matched sensor columns, in the order of the matched slots.
    EXPECT_EQ(plan.core, (std::vector<std::string>{"Speed", " Wind  Speed "}));

    // A mapped name that no column has falls back to the slot's own name.
    const publication::Plan fallback =
        publication::plan_analysis({{"sensors", {slot("[0]", "nothing")}}, {"actions", Json::array()}}, columns);
    // The candidates for this slot are "nothing" and then "[0]", and the second one matches s2.
    EXPECT_EQ(fallback.sensors, (std::vector<SlotColumn>{{"[0]", "s2"}}));
}

TEST(PlanAnalysis, RefusesWhatCannotBeReplayed) {
    const Json columns = node_columns({{"s1", "position"}}, {{"a1", "force"}});
    // None of these twelve sensors matches, and the message below lists only the first ten of
    // them.
    std::vector<Json> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(slot("[" + std::to_string(i) + "]", "x" + std::to_string(i)));
    // Case three has an unmatched sensor as well as an unmatched action, and it reports the
    // action, so actions are checked before sensors. One missing action is named in the singular
    // and several in the plural. A name containing a single quote is quoted with double quotes.
    const std::vector<std::pair<Json, std::string>> cases{
        {{{"sensors", {slot("[0]", "position")}}, {"actions", {slot("[0]", "throttle")}}},
         "The dataset on this node has no action column for the sim's action 'throttle'; every action is replayed "
         "from the dataset"},
        {{{"sensors", {slot("[0]", "position")}}, {"actions", {slot("['gear']"), slot("[1]", "force"), slot("[2]")}}},
         "The dataset on this node has no action column for the sim's actions \"['gear']\", '[2]'; every action is "
         "replayed from the dataset"},
        {{{"sensors", {slot("[0]", "speed")}}, {"actions", {slot("[0]", "throttle")}}},
         "The dataset on this node has no action column for the sim's action 'throttle'; every action is replayed "
         "from the dataset"},
        {{{"sensors", twelve}, {"actions", {slot("[0]", "force")}}},
         "None of the sim's sensors ('x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7', 'x8', 'x9') is a sensor column "
         "of the dataset"},
        {{{"sensors", {slot("[0]", "position"), slot("[1]", "Position")}}, {"actions", {slot("[0]", "force")}}},
         "The sim's sensors 'position' and 'Position' both match the dataset's column 'position'; give them distinct "
         "names in the sim's mappings"},
        {{{"sensors", {{{"name_mapped", "position"}}}}, {"actions", {slot("[0]", "force")}}},
         "The sim's mappings give its sensor 'position' no slot name, so it cannot be read; name every slot in the "
         "sim's mappings"},
        {{{"sensors", {slot("[0]", "position")}}, {"actions", {{{"name_mapped", "force"}}}}},
         "The sim's mappings give its action 'force' no slot name, so it cannot be replayed; name every slot in the "
         "sim's mappings"},
        {{{"sensors", {slot("[0]", "position")}}, {"actions", {Json::object()}}},
         "The sim's mappings give its action (unnamed) no slot name, so it cannot be replayed; name every slot in the "
         "sim's mappings"},
    };
    for (const auto& [mappings, text] : cases) EXPECT_EQ(refusal(mappings, columns), text) << mappings;

    // Two actions may share a column: each slot receives the same recorded value.
    const publication::Plan shared = publication::plan_analysis(
        {{"sensors", {slot("[0]", "position")}}, {"actions", {slot("[0]", "force"), slot("[1]", "Force")}}}, columns);
    EXPECT_EQ(shared.actions, (std::vector<SlotColumn>{{"[0]", "a1"}, {"[1]", "a1"}}));
}

// Members are built in order of declaration, so served exists before client reads
// served.address(). The constructor body then runs init and make before any test starts.
class Replay : public testing::Test {
protected:
    using Client = tarvo_core::networking::sim::client::SimClient;

    explicit Replay(Json settings = Json::object()) : served(std::move(settings)) {
        client->init();
        client->make();
    }

    // This is a node answer for one episode, with n_rows and one list of recorded values for each
    // of the action columns f and b.
    static Json episode(long long n_rows, const Json& force, const Json& brake) {
        return {{"episode", 4}, {"n_rows", n_rows}, {"actions", {{"f", force}, {"b", brake}}}};
    }

    // Slot [0] and [1] of the observation are read into pos and vel. Columns f and b are written
    // into action slots [0] and [1].
    const publication::Plan plan{.sensors = {{"[0]", "pos"}, {"[1]", "vel"}},
                                 .actions = {{"[0]", "f"}, {"[1]", "b"}},
                                 .core = {"position", "velocity"}};
    tarvo_test::ServedReferenceSim served;
    std::unique_ptr<Client> client =
        tarvo_core::networking::sim::client::make("t", "t", "t", served.address(), Json::object());
};

TEST_F(Replay, ResetRowThenOneStepPerLaterRowWithTheRecordedActions) {
    // Row 0 is the reset. Each later row sets the action slots from that row's values and steps
    // once, and the sensors are recorded after each call. The last argument is the time-out for
    // each call in seconds; SlowReplay shows 0.05 failing against a 500 ms delay.
    const Json predictions =
        publication::rollout_episode(*client, plan, episode(4, {0.0, 1.0, 1.0, 1.0}, {0.0, 0.0, 0.0, 0.0}), 30);
    // The point mass from rest under full force: v = 0.1 k, x = 0.01 k(k+1)/2.
    ASSERT_EQ(predictions.size(), 2U);
    const std::vector<double> positions{0.0, 0.01, 0.03, 0.06};
    const std::vector<double> velocities{0.0, 0.1, 0.2, 0.3};
    ASSERT_EQ(predictions["pos"].size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(predictions["pos"][i].get<double>(), positions[i], 1e-9);
        EXPECT_NEAR(predictions["vel"][i].get<double>(), velocities[i], 1e-9);
    }
}

TEST_F(Replay, AnAbsentValueKeepsTheSlotsPreviousValue) {
    // Full force in row 1, nothing recorded after: the force stays on.
    const Json predictions =
        publication::rollout_episode(*client, plan, episode(3, {nullptr, 1.0, nullptr}, {0.0, 0.0, 0.0}), 30);
    // Two steps at force 1 give v = 0.1 · 2 = 0.2. Treating the null as zero would have left v at
    // 0.1.
    EXPECT_NEAR(predictions["vel"][2].get<double>(), 0.2, 1e-9);
}

TEST_F(Replay, OneRowOnlyResets) {
    const Json predictions = publication::rollout_episode(*client, plan, episode(1, {0.0}, {0.0}), 30);
    // With one row there is no step, so each sensor has only its reset value.
    EXPECT_EQ(predictions, (Json{{"pos", {0.0}}, {"vel", {0.0}}}));
}

TEST_F(Replay, AnUnreadableSensorAfterAStepEndsTheEpisodeButNotAfterTheReset) {
    // The slot [5] never exists: absent at the reset (the replay goes on) and after the first step (it ends).
    const publication::Plan missing{.sensors = {{"[0]", "pos"}, {"[5]", "ghost"}}, .actions = plan.actions, .core = {}};
    const Json predictions = publication::rollout_episode(
        *client, missing, episode(5, Json::array({0, 1, 1, 1, 1}), Json::array({0, 0, 0, 0, 0})), 30);
    // The reset row records null and the replay goes on. The first step records null and the
    // episode ends, so only 2 of the 5 rows appear.
    EXPECT_EQ(predictions["ghost"], Json::array({nullptr, nullptr}));
    EXPECT_EQ(predictions["pos"].size(), 2U);
}

TEST_F(Replay, LookupFaultsOfTheNodeAnswerPassThrough) {
    // Force has one value for three rows, so looking up row 1 raises std::out_of_range.
    EXPECT_THROW(publication::rollout_episode(*client, plan, episode(3, {0.0}, {0.0, 0.0, 0.0}), 30),
                 std::out_of_range);
    // Action column b is missing from this answer, which raises std::invalid_argument.
    EXPECT_THROW(
        publication::rollout_episode(*client, plan, {{"episode", 0}, {"n_rows", 2}, {"actions", {{"f", {0, 0}}}}}, 30),
        std::invalid_argument);
    // The slot name "force" has no brackets, so parsing it raises PublishReportError when the
    // action is set.
    const publication::Plan unaddressable{.sensors = plan.sensors, .actions = {{"force", "f"}}, .core = {}};
    EXPECT_THROW(publication::rollout_episode(*client, unaddressable, episode(2, {0.0, 1.0}, {0.0, 0.0}), 30),
                 PublishReportError);
}

TEST_F(Replay, SlotsNamedLikeCodeAreNeverRun) {
    const tarvo_test::TempDir dir;
    const std::filesystem::path marker = dir.path() / "ran";
    const std::string code = "[__import__('os').system('touch " + marker.string() + "')]";
    // plan_analysis accepts these slots because their mapped names match columns, so the slot text
    // is parsed only during the replay.
    const publication::Plan plan_with_code =
        publication::plan_analysis({{"sensors", {slot(code, "position")}}, {"actions", {slot(code, "force")}}},
                                   node_columns({{"p", "position"}}, {{"f", "force"}}));
    // Setting the action raises std::invalid_argument from the literal parser. Reading the same
    // text as a sensor instead gives null, and the missing marker file shows that nothing was run.
    EXPECT_THROW(publication::rollout_episode(*client, plan_with_code, episode(2, {0.0, 1.0}, {0.0, 0.0}), 30),
                 std::invalid_argument);
    const publication::Plan sensor_only{.sensors = plan_with_code.sensors, .actions = {}, .core = {}};
    EXPECT_EQ(publication::rollout_episode(*client, sensor_only, episode(1, {0.0}, {0.0}), 30),
              (Json{{"p", {nullptr}}}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

class EndingReplay : public Replay {
protected:
    EndingReplay() : Replay({{"max_steps", 2}}) {}
};

// The sim truncates after its second step. That row is still recorded and the replay stops, giving
// the reset plus two steps, 3 of the 6 rows.
TEST_F(EndingReplay, ATruncatedStepEndsTheEpisodeAfterItsRow) {
    const Json predictions = publication::rollout_episode(
        *client, plan, episode(6, Json::array({0, 1, 1, 1, 1, 1}), Json::array({0, 0, 0, 0, 0, 0})), 30);
    EXPECT_EQ(predictions["pos"].size(), 3U);
}

class SlowReplay : public Replay {
protected:
    SlowReplay() : Replay({{"step_delay_ms", 500}}) {}
};

// The delay of 500 ms is longer than the 0.05 s time-out, so SimTimeoutError passes out of
// rollout_episode.
TEST_F(SlowReplay, ACallBeyondItsTimeOutFailsTheEpisode) {
    EXPECT_THROW(publication::rollout_episode(*client, plan, episode(2, {0.0, 1.0}, {0.0, 0.0}), 0.05),
                 tarvo_core::networking::sim::client::SimTimeoutError);
}

// The reference simulator keeping no names of its own.
class NamelessSim : public reference_sim::ReferenceSim {
public:
    // With no mappings of its own, sim_mappings has to build them from the spaces.
    std::optional<Json> mappings() const override { return std::nullopt; }
};

// When the sim gives mappings they are used as they are, mapped names included. Otherwise there is
// one entry for each position of each space, named "[i]", with no mapped name. Here that is three
// sensors and two actions.
TEST_F(Replay, MappingsComeFromTheSimOrElseFromItsSpaces) {
    const Json own = publication::sim_mappings(*client);
    EXPECT_EQ(own["sensors"][1], (Json{{"name", "[1]"}, {"name_mapped", "velocity"}}));
    EXPECT_EQ(own["actions"].size(), 2U);

    NamelessSim nameless;
    // Port 0 lets the system choose a free port; address() then reports the one that was bound.
    tarvo_core::networking::sim::server::SimServer server(nameless, "127.0.0.1", 0);
    server.start();
    // The client only runs init, which is enough for sim_mappings.
    const auto other = tarvo_core::networking::sim::client::make("t", "t", "t", server.address(), Json::object());
    other->init();
    const tarvo_test::CapturedStandardStreams captured;
    const Json spaces = publication::sim_mappings(*other);
    EXPECT_EQ(spaces, (Json{{"sensors", {{{"name", "[0]"}}, {{"name", "[1]"}}, {{"name", "[2]"}}}},
                            {"actions", {{{"name", "[0]"}}, {{"name", "[1]"}}}}}));
}

}  // namespace
