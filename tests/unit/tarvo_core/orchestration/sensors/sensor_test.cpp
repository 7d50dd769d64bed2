/*
 * Tests Sensor, which reads a value from an observation by a slot made of bracketed keys and
 * indexes, with an optional mapping accepted only when it is a lambda that indexes its own
 * parameter by literal keys, and parse_path, which turns a slot into its list of keys. A slot that
 * cannot be parsed throws invalid_argument at construction; a slot the observation lacks throws
 * SenseError on sense.
 */
#include "tarvo_core/orchestration/sensors/sensor.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_core::orchestration::sensors::sensor;

TEST(Sensor, ReadsTheSlotTheMappingNames) {
    const Json observation = {{"pos", {1.0, 2.0, 3.0}}, {"it's", {{"x", 7}}}, {"flag", true}};
    const struct {
        const char* slot;
        Json expected;
    } cases[] = {
        {"['pos'][1]", 2.0},      {"[\"pos\"][-1]", 3.0}, {"[ 'pos' ][ 0 ]", 1.0}, {"[\"it's\"]['x']", 7},
        {"['it\\'s'][\"x\"]", 7}, {"['flag']", true},     {"", observation},
    };
    for (const auto& c : cases) {
        // The mapping is the same slot applied to a lambda's parameter, so with or without it the
        // sensor reads the same value.
        const Sensor sensor(c.slot, std::string("lambda sensors: sensors") + c.slot);
        EXPECT_EQ(sensor.sense(observation), c.expected) << c.slot;
        EXPECT_EQ(Sensor(c.slot).sense(observation), c.expected) << c.slot;
    }
    EXPECT_EQ(Sensor("[0]", "lambda s:s[0]").sense(Json::array({4})), 4);
    // Any parameter name and any whitespace around the lambda's parts are accepted.
    EXPECT_EQ(Sensor("[0]", "  lambda  obs :  obs [0] ").sense(Json::array({4})), 4);
}

TEST(Sensor, NeverEvaluatesTheMapping) {
    for (const char* mapping :
         {"lambda sensors: __import__('os').system('true')", "lambda sensors: sensors[0] + 1",
          "lambda sensors: other[0]", "sensors[0]", "lambda sensors: sensors[len(sensors)-1]",
          "lambda sensors: sensors[0.5]", "lambda sensors: sensors[]", "lambdasensors: sensors[0]"}) {
        // Each mapping is something other than the parameter indexed by literal keys, so it is
        // refused and never run.
        EXPECT_THROW(Sensor("[0]", std::string(mapping)), std::invalid_argument) << mapping;
    }
    // A slot must consist of brackets only, with nothing after them and every quote closed.
    EXPECT_THROW(Sensor("speed"), std::invalid_argument);
    EXPECT_THROW(Sensor("[0]x"), std::invalid_argument);
    EXPECT_THROW(Sensor("['a"), std::invalid_argument);
}

TEST(Sensor, AMissingSlotIsASenseError) {
    const Json observation = {{"pos", {1.0}}};
    // A missing key, an index past either end, a key into a list and an index into a number all
    // fail the same way.
    for (const char* slot : {"['speed']", "['pos'][1]", "['pos'][-2]", "[0]", "['pos']['x']", "['pos'][0][0]"})
        EXPECT_THROW(Sensor(slot).sense(observation), SenseError) << slot;
}

TEST(ParsePath, ReadsKeysOutsideFirst) {
    // Keys come out outermost first; escapes in a quoted key are decoded into UTF-8 bytes.
    EXPECT_EQ(parse_path("[0]['a'][-2][\"\\x41\\u00e9\"]"),
              (std::vector<Key>{std::int64_t{0}, std::string("a"), std::int64_t{-2}, std::string("A\xC3\xA9")}));
    // A slot of only whitespace has no keys.
    EXPECT_TRUE(parse_path("  ").empty());
}

}  // namespace
