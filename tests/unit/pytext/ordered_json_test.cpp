#include "pytext/ordered_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "pytext/json.hpp"

namespace {

using Json = pytext::ordered_json;

// Keys in neither sorted nor reverse order: the order shown is the order read.
std::vector<std::string> scrambled_keys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string((i * 7919L) % 100003));
    return keys;
}

std::string object_text(const std::vector<std::string>& keys) {
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + keys[i] + "\": " + std::to_string(i);
    }
    return text + "}";
}

// Sizes on both sides of the point where the object starts to keep an index.
TEST(OrderedJson, ObjectsOfAnySizeKeepTheirOrderAndFindEveryKey) {
    for (const int count : {0, 1, 15, 16, 17, 64, 1000, 60000}) {
        const std::vector<std::string> keys = scrambled_keys(count);
        const Json value = pytext::json_loads(object_text(keys));
        ASSERT_EQ(value.size(), keys.size()) << count;
        std::size_t i = 0;
        for (const auto& [key, member] : value.items()) {
            ASSERT_EQ(key, keys[i]) << count;
            ASSERT_EQ(member, i) << count;
            ++i;
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            ASSERT_TRUE(value.contains(keys[k])) << count;
            ASSERT_EQ(value.at(keys[k]), k) << count;
            ASSERT_EQ(value.find(keys[k]).key(), keys[k]) << count;
        }
        EXPECT_FALSE(value.contains("absent")) << count;
        EXPECT_EQ(value.count("absent"), 0u) << count;
        EXPECT_THROW((void)value.at("absent"), Json::out_of_range) << count;
        // Read back from its own text, member for member and in the same order.
        EXPECT_EQ(Json::parse(value.dump()), value) << count;
        // The library's own ordered object, the measure, walks its members on every insert.
        if (count <= 1000) {
            EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(object_text(keys)).dump()) << count;
        }
    }
}

// What the JSON library's own ordered object does is the measure: a key read
// again keeps its first place and takes the later value.
TEST(OrderedJson, RepeatedKeysKeepTheirFirstPlaceAndTheLastValue) {
    std::vector<std::string> many = scrambled_keys(40);
    many.push_back(many[3]);
    many.push_back(many[30]);
    const std::string texts[] = {
        R"({"b": 1, "a": 2, "b": 3})",
        R"({"a": {"x": 1}, "c": [], "a": null})",
        R"({"a": 1, "b": {"c": 1, "c": 2}, "a": [1]})",
        object_text(many),
    };
    for (const std::string& text : texts) {
        const Json read = pytext::json_loads(text);
        EXPECT_EQ(read.dump(), nlohmann::ordered_json::parse(text).dump()) << text.substr(0, 60);
        EXPECT_EQ(Json::parse(text), read) << text.substr(0, 60);
    }
}

TEST(OrderedJson, ChangesKeepTheOrderAndTheLookUps) {
    for (const int count : {8, 200}) {
        Json value = pytext::json_loads(object_text(scrambled_keys(count)));
        std::vector<std::string> expected = scrambled_keys(count);

        value.erase(expected[5]);
        expected.erase(expected.begin() + 5);
        value.erase(value.begin());
        expected.erase(expected.begin());
        value["new"] = "last";
        expected.push_back("new");
        value.emplace(expected[1], "not taken: the key is there");
        value[expected[2]] = "replaced in place";

        std::vector<std::string> keys;
        for (const auto& [key, member] : value.items()) keys.push_back(key);
        EXPECT_EQ(keys, expected) << count;
        for (const std::string& key : expected) EXPECT_TRUE(value.contains(key)) << key;
        EXPECT_FALSE(value.contains(scrambled_keys(count)[5]));
        EXPECT_EQ(value["new"], "last");
        EXPECT_NE(value[expected[1]], "not taken: the key is there");
        EXPECT_EQ(value[expected[2]], "replaced in place");
        EXPECT_EQ(std::next(value.begin(), 2).key(), expected[2]);

        const Json copy = value;
        EXPECT_EQ(copy, value);
        EXPECT_EQ(copy.at("new"), "last");
    }
    // Objects compare member by member in their order, as they are written.
    EXPECT_NE(Json::parse(R"({"a": 1, "b": 2})"), Json::parse(R"({"b": 2, "a": 1})"));
    EXPECT_LT(Json::parse(R"({"a": 1})"), Json::parse(R"({"b": 1})"));
}

}  // namespace
