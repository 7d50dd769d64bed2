/*
 * Tests how space descriptions are read, named, sampled and checked. convert_space_to_json turns a
 * description into one named entry per scalar slot. Space::from_json builds a space, which draws
 * values from a caller's generator and tests values with contains. Descriptions it cannot read
 * throw SpaceError with a message that names the problem, and any space holding more than 16777216
 * elements in all is refused.
 */
#include "tarvo_core/projects/space_util.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace tarvo_core::projects::space_util;

// Collects the "name" of each entry convert_space_to_json returns, keeping their order.
std::vector<std::string> names(const Json& description) {
    std::vector<std::string> out;
    for (const Json& m : convert_space_to_json(description)) out.push_back(m["name"].get<std::string>());
    return out;
}

// Names are index paths in row-major order. A box may take its shape from its bounds, and an empty
// shape or a discrete space is a single slot named "". Dict keys are quoted with single quotes, or
// with double quotes when the key holds a single quote. "MultiBinary" is accepted as a type
// spelling alongside the snake-case ones.
TEST(ConvertSpaceToJson, NamesEveryScalarSlot) {
    const struct {
        Json space;
        std::vector<std::string> slots;
    } cases[] = {
        {{{"type", "box"}, {"shape", {3}}, {"low", -1}, {"high", 1}}, {"[0]", "[1]", "[2]"}},
        {{{"type", "box"}, {"shape", {2, 2}}}, {"[0][0]", "[0][1]", "[1][0]", "[1][1]"}},
        {{{"type", "box"}, {"low", {0, 0}}, {"high", {1, 1}}}, {"[0]", "[1]"}},  // shape from the bounds
        {{{"type", "box"}, {"shape", Json::array()}}, {""}},
        {{{"type", "discrete"}, {"n", 4}}, {""}},
        {{{"type", "multi_discrete"}, {"nvec", {3, 2}}}, {"[0]", "[1]"}},
        {{{"type", "MultiBinary"}, {"n", 2}}, {"[0]", "[1]"}},
        {{{"type", "dict"},
          {"spaces",
           {{"pos", {{"type", "box"}, {"shape", {2}}}},
            {"gear", {{"type", "discrete"}, {"n", 5}}},
            {"it's", {{"type", "discrete"}, {"n", 2}}}}}},
         {"['pos'][0]", "['pos'][1]", "['gear']", "[\"it's\"]"}},
        {{{"type", "tuple"}, {"spaces", {{{"type", "discrete"}, {"n", 2}}, {{"type", "box"}, {"shape", {2}}}}}},
         {"[0]", "[1][0]", "[1][1]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.space), c.slots) << c.space.dump();
    // Each entry is an object holding nothing but its name.
    EXPECT_EQ(convert_space_to_json({{"type", "discrete"}, {"n", 2}}), Json::array({{{"name", ""}}}));
}

TEST(Space, SamplesLieInTheSpace) {
    // A box bound may be one number for all elements, a list per element, null, or the texts
    // "-inf"/"inf". Low may equal high, and multi_discrete and multi_binary may be nested.
    const Json spaces[] = {
        {{"type", "box"}, {"shape", {4}}, {"low", {-1, 0, nullptr, "-inf"}}, {"high", {1, nullptr, 5, "inf"}}},
        {{"type", "box"}, {"shape", {2, 3}}, {"low", 0}, {"high", 9}, {"dtype", "int64"}},
        {{"type", "box"}, {"shape", {1}}, {"low", 2.5}, {"high", 2.5}},
        // The widest bounds of their kinds: the span overflows a double, or an int64.
        {{"type", "box"},
         {"shape", {2}},
         {"low", -1.7976931348623157e308},
         {"high", 1.7976931348623157e308},
         {"dtype", "float64"}},
        {{"type", "box"},
         {"shape", {2}},
         {"low", std::numeric_limits<std::int64_t>::min()},
         {"high", std::numeric_limits<std::int64_t>::max()},
         {"dtype", "int64"}},
        {{"type", "discrete"}, {"n", 3}, {"start", -1}},
        {{"type", "multi_discrete"}, {"nvec", {{2, 3}, {4, 5}}}},
        {{"type", "multi_binary"}, {"n", {2, 2}}},
        {{"type", "dict"},
         {"spaces", {{"a", {{"type", "discrete"}, {"n", 2}}}, {"b", {{"type", "multi_binary"}, {"n", 3}}}}}},
        {{"type", "tuple"}, {"spaces", {{{"type", "discrete"}, {"n", 2}}, {{"type", "box"}, {"shape", {2}}}}}},
    };
    // A fixed seed makes any failing draw repeat on every run.
    std::mt19937_64 rng(7);
    for (const Json& description : spaces) {
        const Space space = Space::from_json(description);
        // 200 draws per space, each of which must lie in the space it came from.
        for (int i = 0; i < 200; ++i) {
            const Json value = space.sample(rng);
            ASSERT_TRUE(space.contains(value)) << description.dump() << " drew " << value.dump();
        }
    }
}

TEST(Space, SamplesHaveTheSpacesForm) {
    std::mt19937_64 rng(1);
    // A box of shape [2, 1] samples as nested arrays, and an int32 dtype gives integer elements.
    const Json box =
        Space::from_json({{"type", "box"}, {"shape", {2, 1}}, {"dtype", "int32"}, {"low", 0}, {"high", 3}}).sample(rng);
    ASSERT_TRUE(box.is_array());
    ASSERT_EQ(box.size(), 2u);
    EXPECT_TRUE(box[0][0].is_number_integer());
    const Json dict =
        Space::from_json(
            {{"type", "dict"},
             {"spaces", {{"z", {{"type", "discrete"}, {"n", 1}}}, {"a", {{"type", "discrete"}, {"n", 1}}}}}})
            .sample(rng);
    // The keys follow the description's order ("z" before "a"), not sorted order.
    EXPECT_EQ(dict.dump(), "{\"z\":0,\"a\":0}");  // the description's key order
    // When low equals high, the sample is exactly that value.
    EXPECT_EQ(Space::from_json({{"type", "box"}, {"shape", {1}}, {"low", 2.5}, {"high", 2.5}}).sample(rng),
              Json::array({2.5}));
}

TEST(Space, ContainsChecksKindsShapesAndBounds) {
    const Space box = Space::from_json({{"type", "box"}, {"shape", {2}}, {"low", 0}, {"high", 1}});
    // Bounds are inclusive, so 1 lies in [0, 1]; the value must also have the right length and be
    // an array, not a scalar.
    EXPECT_TRUE(box.contains({0.5, 1}));
    EXPECT_FALSE(box.contains({0.5, 1.5}));
    EXPECT_FALSE(box.contains({0.5}));
    EXPECT_FALSE(box.contains(0.5));
    const Space discrete = Space::from_json({{"type", "discrete"}, {"n", 2}});
    EXPECT_TRUE(discrete.contains(1));
    EXPECT_FALSE(discrete.contains(2));
    // Only 0 and 1 belong to a discrete space of n = 2; 1.0 is refused because it is not an
    // integer, even though it is equal to 1.
    EXPECT_FALSE(discrete.contains(1.0));
}

TEST(Space, RefusesDescriptionsItCannotRead) {
    const struct {
        Json description;
        const char* says;
    } cases[] = {
        {Json::array(), "must be a JSON object"},
        {{{"n", 2}}, "needs a \"type\" text"},
        {{{"type", "sphere"}}, "unknown space type 'sphere'"},
        {{{"type", "discrete"}}, "needs \"n\""},
        {{{"type", "discrete"}, {"n", 0}}, "at least 1"},
        {{{"type", "discrete"}, {"n", 2.5}}, "whole number"},
        {{{"type", "box"}, {"shape", {2}}, {"low", {0, 0, 0}}}, "does not have the space's shape"},
        {{{"type", "box"}, {"shape", {1}}, {"low", 2}, {"high", 1}}, "low must not exceed its high"},
        {{{"type", "box"}, {"shape", {1}}, {"low", "zero"}}, "must be a number, null"},
        {{{"type", "box"}, {"dtype", "complex64"}}, "unknown dtype"},
        {{{"type", "multi_discrete"}, {"nvec", {2, 0}}}, "at least 1"},
        {{{"type", "dict"}, {"spaces", Json::array()}}, "\"spaces\" mapping"},
        {{{"type", "tuple"}, {"spaces", {{{"type", "nope"}}}}}, "unknown space type 'nope'"},
    };
    for (const auto& c : cases) {
        try {
            Space::from_json(c.description);
            // Reached only if from_json returned instead of throwing.
            ADD_FAILURE() << c.description.dump();
        } catch (const SpaceError& e) {
            // Each message needs only to contain its expected words, wherever they appear.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// A description of a few bytes can ask for any number of elements; what a
// space holds in all is bounded, and a product of dimensions never wraps.
TEST(Space, BoundsTheElementsOfTheWholeSpace) {
    const Json side = 4096;  // 4096 * 4096 is the most a space may hold
    const Json multi_binary_at_bound = {{"type", "multi_binary"}, {"n", {side, side}}};
    const struct {
        const char* what;
        Json description;
        bool read;
    } cases[] = {
        {"a product within the bound", multi_binary_at_bound, true},
        {"a zero dimension beside a huge one", {{"type", "box"}, {"shape", {0, 1000000000000LL}}}, true},
        {"one more than the bound", {{"type", "multi_binary"}, {"n", {side, 4097}}}, false},
        {"a huge box", {{"type", "box"}, {"shape", {1000000, 1000000}}}, false},
        {"a box of bounds repeated over a huge shape", {{"type", "box"}, {"shape", {20000000}}, {"low", 0}}, false},
        {"a product that wraps to zero", {{"type", "box"}, {"shape", {4294967296LL, 4294967296LL}}}, false},
        {"a product that wraps to one", {{"type", "multi_binary"}, {"n", {274177, 67280421310721LL}}}, false},
        {"a dimension beyond a whole number's range", {{"type", "box"}, {"shape", {1e300}}}, false},
        {"a huge multi-binary count", {{"type", "multi_binary"}, {"n", 1e15}}, false},
        {"parts within the bound, the whole beyond it",
         {{"type", "dict"}, {"spaces", {{"a", multi_binary_at_bound}, {"b", {{"type", "discrete"}, {"n", 2}}}}}},
         false},
        {"a tuple of parts beyond it together",
         {{"type", "tuple"}, {"spaces", {multi_binary_at_bound, multi_binary_at_bound}}},
         false},
    };
    for (const auto& c : cases) {
        try {
            Space::from_json(c.description);
            // Reading must succeed only for the cases marked as readable.
            EXPECT_TRUE(c.read) << c.what;
        } catch (const SpaceError& e) {
            EXPECT_FALSE(c.read) << c.what << ": " << e.what();
            // Every refusal here must be exactly this message, so a case refused for another
            // reason also fails.
            EXPECT_STREQ(e.what(), "the space has more than 16777216 elements") << c.what;
        }
    }
}

}  // namespace
