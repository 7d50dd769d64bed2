/*
 * Checks the three text readers of the contract shape module against one shared table of JSON
 * members. `reading` turns each reader's result, or the WrongShape it throws, into one comparable
 * string. The optional reader gives empty text for an absent, null or empty member. The required
 * reader refuses all three. The status reader also takes the "value" text of an object.
 */
#include "tarvo_api/contract/shape.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace shape = tarvo_api::contract::shape;
using shape::Json;

// What a reader gives for `object`, or the words of its WrongShape in "the answer".
std::string reading(const std::function<std::string(const Json&)>& read, const Json& object) {
    // The "text " prefix keeps a successful empty read ("text ") apart from any fault message, so
    // a reader returning "" cannot pass for one that threw.
    try {
        return "text " + read(object);
    } catch (const shape::WrongShape& fault) {
        return fault.in("the answer");
    }
}

// Ids and statuses are text; any other kind is named as such, never read as its JSON text.
TEST(TextMembers, EachReaderTakesTextAndNamesEveryOtherKind) {
    const auto optional = [](const Json& o) { return shape::text_or_empty(o, "id"); };
    const auto required = [](const Json& o) { return shape::required_text(o, "id"); };
    const auto status = [](const Json& o) { return shape::status_text(o, "id"); };
    // One message serves most rows: numbers, booleans, arrays and wrong objects all fail the same
    // way instead of being read as their JSON text.
    const std::string not_text = R"("id" of the answer is not text)";
    const std::string missing = R"("id" of the answer is missing)";
    // Each row holds one JSON object and the expected outcome of the optional, required and status
    // readers, in that order.
    const struct {
        const char* member;
        std::string optional, required, status;
    } cases[] = {
        {R"({"id": "J1"})", "text J1", "text J1", "text J1"},
        {R"({"id": ""})", "text ", R"("id" of the answer is empty)", "text "},
        {R"({})", "text ", missing, missing},
        {R"({"id": null})", "text ", missing, not_text},
        {R"({"id": 5})", not_text, not_text, not_text},
        {R"({"id": 5.5})", not_text, not_text, not_text},
        {R"({"id": true})", not_text, not_text, not_text},
        {R"({"id": ["J1"]})", not_text, not_text, not_text},
        {R"({"id": {"value": "J1"}})", not_text, not_text, "text J1"},
        {R"({"id": {"value": 5}})", not_text, not_text, not_text},
        {R"({"id": {"state": "J1"}})", not_text, not_text, not_text},
    };
    for (const auto& c : cases) {
        const Json object = Json::parse(c.member);
        // Streaming c.member names the failing row, since all rows share one test.
        EXPECT_EQ(reading(optional, object), c.optional) << c.member;
        EXPECT_EQ(reading(required, object), c.required) << c.member;
        EXPECT_EQ(reading(status, object), c.status) << c.member;
    }
}

}  // namespace
