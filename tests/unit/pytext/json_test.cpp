#include "pytext/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"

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

// A reply of many megabytes takes a while to read: a stop request ends the
// read as an interrupt, whatever shape the document has.
TEST(PytextJsonLoads, GivesWayToAStopRequest) {
    struct ClearedAfter {
        ~ClearedAfter() { exits::clear_interrupt(); }
    } cleared;
    std::string object = "{";
    std::string array = "[";
    std::string nested = "[";
    for (int i = 0; i < 100000; ++i) {
        const std::string sep = i > 0 ? ", " : "";
        object += sep + "\"k" + std::to_string(i) + "\": " + std::to_string(i);
        array += sep + std::to_string(i);
        nested += sep + "{\"a\": [" + std::to_string(i) + "]}";
    }
    for (const std::string& text : {object + "}", array + "]", nested + "]"}) {
        exits::request_interrupt(SIGTERM);
        EXPECT_THROW(pytext::json_loads(text), exits::Interrupted) << text.substr(0, 20);
        EXPECT_EQ(exits::interrupt_signal(), SIGTERM);
        exits::clear_interrupt();
        EXPECT_EQ(pytext::json_loads(text).size(), 100000u) << text.substr(0, 20);
    }
}

// Also when most of the reply is one string or one run of spaces, where the
// reader sees nothing until it ends; a short reply is still read whole.
TEST(PytextJsonLoads, GivesWayToAStopRequestWithinOneLongString) {
    struct ClearedAfter {
        ~ClearedAfter() { exits::clear_interrupt(); }
    } cleared;
    const std::string letters(std::size_t{4} << 20, 'x');
    const std::string spaces(std::size_t{4} << 20, ' ');
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a string", "\"" + letters + "\""},
        {"a string in a list", "[1, \"" + letters + "\"]"},
        {"a key", "{\"" + letters + "\": 1}"},
        {"spaces", "[1," + spaces + "2]"},
    };
    for (const Case& c : cases) {
        exits::request_interrupt(SIGTERM);
        EXPECT_THROW(pytext::json_loads(c.text), exits::Interrupted) << c.what;
        exits::clear_interrupt();
        EXPECT_EQ(pytext::json_loads(c.text), Json::parse(c.text)) << c.what;
    }
    exits::request_interrupt(SIGTERM);
    EXPECT_EQ(pytext::json_loads(R"({"a": [1, "b"]})"), Json::parse(R"({"a": [1, "b"]})"));
}

TEST(PytextJsonErrorText, SaysWhatAndWhereWithoutTheLibrarysTag) {
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"{",
         "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
         "expected string literal"},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}",
         "parse error at line 4, column 0: syntax error while parsing value - invalid literal; last read: "
         "'\"b\": tru<U+000A>'"},
        {"[1] 2",
         "parse error at line 1, column 5: syntax error while parsing value - unexpected number literal; "
         "expected end of input"},
        {"\"\\ud800\"",
         "parse error at line 1, column 8: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {"[1e400]", "holds a number too large to read"},
    };
    for (const Case& c : cases) {
        try {
            (void)pytext::json_loads(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::exception& error) {
            EXPECT_EQ(pytext::json_error_text(error), c.says) << error.what();
        }
    }
    EXPECT_EQ(pytext::json_error_text(std::runtime_error("[not the library's] text")), "[not the library's] text");
}

TEST(PytextTruthy, EmptyAndZeroAreFalse) {
    for (const char* text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(pytext::truthy(Json::parse(text))) << text;
    for (const char* text : {"true", "-1", "0.5", "\" \"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(pytext::truthy(Json::parse(text))) << text;
}

}  // namespace
