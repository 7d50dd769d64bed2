#include "pytext/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

TEST(PytextJsonDumps, MatchesPythonDefaults) {
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {Json::object(), "{}"},
        {Json::array(), "[]"},
        {Json::parse(R"({"b": 1, "a": [true, false, null], "c": {"d": -2}})"),
         R"({"b": 1, "a": [true, false, null], "c": {"d": -2}})"},
        {Json(40.0), "40.0"},
        {Json(1e-05), "1e-05"},
        {Json(18446744073709551615ull), "18446744073709551615"},
        {Json(std::nan("")), "NaN"},
        {Json(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {Json("Zürich 🚀"), R"("Z\u00fcrich \ud83d\ude80")"},
        {Json("q\"b\\n\n\r\t\b\f\x01\x7f"), R"("q\"b\\n\n\r\t\b\f\u0001\u007f")"},
        {Json("é"), R"("\u00e9")"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::json_dumps(c.value), c.text) << c.text;
}

TEST(PytextJsonStr, TextsAsTheyAreEverythingElseAsItsRepr) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {R"("it's [here]")", "it's [here]"},
        {"null", "None"},
        {"true", "True"},
        {"40.0", "40.0"},
        {"-3", "-3"},
        {R"(["a", 1, null, false])", "['a', 1, None, False]"},
        {R"({"msg": "it's", "loc": ["body", 2.5], "x": {}})", R"({'msg': "it's", 'loc': ['body', 2.5], 'x': {}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::json_str(Json::parse(c.json)), c.text) << c.json;
}

TEST(PytextTruthy, EmptyAndZeroAreFalse) {
    for (const char* text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(pytext::truthy(Json::parse(text))) << text;
    for (const char* text : {"true", "-1", "0.5", "\" \"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(pytext::truthy(Json::parse(text))) << text;
}

}  // namespace
