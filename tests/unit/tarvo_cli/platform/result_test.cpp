/*
 * Checks the result helpers that read parsed JSON answers without failing on gaps. Absent, null
 * and empty members fall back to an empty object, an empty array or a given default text. A member
 * of the wrong kind throws std::invalid_argument, whose message names the key, the kind expected
 * and the kind found. The first test covers the defaults and text conversions, and the second
 * covers the error messages.
 */
#include "tarvo_cli/platform/result.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Json = pytext::ordered_json;
namespace result = tarvo_cli::platform::result;

TEST(Result, MissingNullAndEmptyMembersTakeTheirDefaults) {
    const Json answer = Json::parse(R"({"empty": {}, "none": null, "rules": [1], "sizes": {"a": 1}, "zero": 0})");
    EXPECT_TRUE(result::get(answer, "missing").is_null());
    EXPECT_EQ(result::get(answer, "zero"), 0);
    for (const char* key : {"missing", "none", "empty"}) {
        EXPECT_EQ(result::mapping_at(answer, key), Json::object()) << key;
        EXPECT_EQ(result::list_at(answer, key), Json::array()) << key;
    }
    EXPECT_EQ(result::mapping_at(answer, "sizes"), answer["sizes"]);
    EXPECT_EQ(result::list_at(answer, "rules"), answer["rules"]);
    // The number 0 takes the default under text_or, but two lines down text_unless_null renders
    // the same 0 as "0", since that helper falls back only for null.
    EXPECT_EQ(result::text_or(answer["zero"], "?"), "?");
    EXPECT_EQ(result::text_or(Json(2.0), "?"), "2.0");
    EXPECT_EQ(result::text_unless_null(answer["zero"], "?"), "0");
    EXPECT_EQ(result::text_unless_null(result::get(answer, "missing"), "?"), "?");
    // Items that are not text are still rendered: the float keeps its ".0" and null becomes
    // "None".
    EXPECT_EQ(result::texts(Json::parse(R"(["a", 1, 2.0, null])")),
              (std::vector<std::string>{"a", "1", "2.0", "None"}));
    EXPECT_EQ(result::find(answer, "missing"), nullptr);
    EXPECT_EQ(result::required(answer, "zero"), 0);
}

TEST(Result, MembersOfTheWrongKindNameWhatTheyAre) {
    const Json answer = Json::parse(R"({"rules": {"a": 1}, "sizes": [1], "name": "x"})");
    // Runs the read and returns the invalid_argument message, or a marker text when nothing was
    // thrown, so each expectation compares a single string.
    const auto message = [](const auto& read) {
        try {
            read();
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(message([&] { result::list_at(answer, "rules"); }), "\"rules\" should be a list, not a mapping");
    EXPECT_EQ(message([&] { result::mapping_at(answer, "sizes"); }), "\"sizes\" should be a mapping, not a list");
    // get on a value that is not an object reports the kind it found, here a string called "a
    // text".
    EXPECT_EQ(message([&] { result::get(answer["name"], "x"); }), "expected a mapping holding \"x\", got a text");
    EXPECT_EQ(message([&] { result::required(answer, "row_count"); }),
              "the compute node's answer has no \"row_count\"");
}

}  // namespace
