#include "pytext/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Json = pytext::ordered_json;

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

TEST(PytextJsonDumps, IndentedAsPythonIndentsIt) {
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {Json::object(), "{}"},
        {Json(2.5), "2.5"},
        {Json::parse(R"({"a": [], "b": {}})"), "{\n  \"a\": [],\n  \"b\": {}\n}"},
        {Json::parse(R"({"s": "\u00e9", "l": [1, {"k": null}]})"),
         "{\n  \"s\": \"\\u00e9\",\n  \"l\": [\n    1,\n    {\n      \"k\": null\n    }\n  ]\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::json_dumps(c.value, 2), c.text) << c.text;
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

TEST(PytextNumbers, FloatAndIntOfDecodedValues) {
    EXPECT_EQ(pytext::to_float(Json(3)), 3.0);
    EXPECT_EQ(pytext::to_float(Json(true)), 1.0);
    EXPECT_EQ(pytext::to_float(Json(" 94.5 ")), 94.5);
    EXPECT_EQ(pytext::to_int(Json(-2.9)), -2);
    EXPECT_EQ(pytext::to_int(Json(" 12 ")), 12);
    EXPECT_EQ(pytext::to_int(Json(false)), 0);
    EXPECT_EQ(pytext::to_int(Json(4000000000ull)), 4000000000);
    struct Failure {
        Json value;
        const char* message;
    };
    const Failure float_failures[] = {
        {Json("abc"), "could not convert string to float: 'abc'"},
        {Json::array(), "float() argument must be a string or a real number, not 'list'"},
        {Json(nullptr), "float() argument must be a string or a real number, not 'NoneType'"},
    };
    for (const auto& f : float_failures) {
        try {
            pytext::to_float(f.value);
            ADD_FAILURE() << f.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    EXPECT_THROW(pytext::to_int(Json("2.5")), std::invalid_argument);
    EXPECT_THROW(pytext::to_int(Json(std::nan(""))), std::invalid_argument);
    EXPECT_THROW(pytext::to_int(Json(std::numeric_limits<double>::infinity())), std::out_of_range);
    EXPECT_THROW(pytext::to_int(Json(1e19)), std::out_of_range);
    EXPECT_THROW(pytext::to_int(Json::object()), std::invalid_argument);
}

std::string nested(int levels, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += "0";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(PytextJsonLoads, ReadsWithinBoundsAndRefusesBeyondThem) {
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: read
    };
    const int limit = pytext::k_max_json_depth;
    const Case cases[] = {
        {nested(limit, "[", "]"), nullptr},
        {nested(limit, "{\"k\": ", "}"), nullptr},
        {nested(limit + 1, "[", "]"), "is nested more than 256 levels deep"},
        {nested(10000, "{\"detail\": [", "]}"), "is nested more than 256 levels deep"},
        {"1e400", "holds a number too large to read"},
        {R"({"rowCount": [-1e400]})", "holds a number too large to read"},
        {"1.7976931348623157e308", nullptr},
        {"18446744073709551616", nullptr},  // beyond 64 bits, read as a float
    };
    for (const Case& c : cases) {
        const std::string shown = c.text.substr(0, 40);
        try {
            const Json value = pytext::json_loads(c.text);
            EXPECT_EQ(c.refusal, nullptr) << shown;
            // Whatever is read can be written back, by every writer, and compared.
            EXPECT_EQ(Json::parse(value.dump()), value) << shown;
            EXPECT_EQ(pytext::json_loads(pytext::json_dumps(value)), value) << shown;
            EXPECT_FALSE(pytext::json_str(value).empty()) << shown;
        } catch (const pytext::JsonLimitError& error) {
            ASSERT_NE(c.refusal, nullptr) << shown << ": " << error.what();
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
    EXPECT_THROW(pytext::json_loads("[1, 2"), Json::parse_error);
}

TEST(PytextTruthy, EmptyAndZeroAreFalse) {
    for (const char* text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(pytext::truthy(Json::parse(text))) << text;
    for (const char* text : {"true", "-1", "0.5", "\" \"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(pytext::truthy(Json::parse(text))) << text;
}

}  // namespace
