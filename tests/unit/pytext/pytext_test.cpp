/*
 * Checks pytext's formatting against what Python prints and parses: float repr, the g and f codes,
 * thousands grouping, signed fixed output, float() and int() reading, half-to-even rounding and
 * string repr. Each test walks a table of inputs with their expected text, and puts the expected
 * text in the failure message so a broken row names itself.
 */
#include "pytext/pytext.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr double k_inf = std::numeric_limits<double>::infinity();
// The tables also negate this NaN, and a NaN with its sign bit set must still print without a
// minus.
const double k_nan = std::nan("");

struct FloatCase {
    double value;
    const char* text;
};

// Each value prints as the shortest text that reads back to the same double. Exponent form starts
// at 1e16 and below 1e-4, so 1e15 prints in full with .0 while 1e-05 keeps a two-digit exponent.
TEST(PytextFloatStr, MatchesPythonRepr) {
    const FloatCase cases[] = {
        {40.0, "40.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456789.125, "123456789.125"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5e300, "1.5e+300"},
        {2.0 / 3.0, "0.6666666666666666"},
        {k_inf, "inf"},
        {-k_inf, "-inf"},
        {k_nan, "nan"},
        {5e-324, "5e-324"},
        {12345.678, "12345.678"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::float_str(c.value), c.text) << c.text;
}

// Precision counts significant digits, and trailing zeros are dropped. Exponent form is taken when
// the exponent is below -4 or at least the precision: 1234 stays plain at 4, while 12345 rounds
// its tie to even as 1.234e+04.
TEST(PytextGeneral, MatchesPythonG) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {0.000123456, 4, "0.0001235"},
        {123456.0, 4, "1.235e+05"},
        {1.0, 4, "1"},
        {0.5, 3, "0.5"},
        {1234.0, 4, "1234"},
        {12345.0, 4, "1.234e+04"},
        {0.00001234, 3, "1.23e-05"},
        {k_inf, 4, "inf"},
        {k_nan, 4, "nan"},
        {-k_nan, 4, "nan"},
        {2.5, 0, "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::general(c.value, c.precision), c.text) << c.text;
}

TEST(PytextFixed, RoundsTheExactBinaryValueHalfToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {2.675, 2, "2.67"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {1.005, 2, "1.00"}, {2.5, 0, "2"},
        {3.5, 0, "4"},      {-1.25, 1, "-1.2"}, {k_inf, 2, "inf"},  {k_nan, 1, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::fixed(c.value, c.decimals), c.text) << c.text;
}

// group_thousands works on text, so twenty digits beyond any 64-bit integer still group. Only the
// integer part gets commas; the fraction and inf stay as given.
TEST(PytextGrouping, InsertsThousandsSeparators) {
    EXPECT_EQ(pytext::grouped(0), "0");
    EXPECT_EQ(pytext::grouped(999), "999");
    EXPECT_EQ(pytext::grouped(1000), "1,000");
    EXPECT_EQ(pytext::grouped(1234567), "1,234,567");
    EXPECT_EQ(pytext::grouped(-1234567), "-1,234,567");
    EXPECT_EQ(pytext::grouped_fixed(1234.5, 2), "1,234.50");
    EXPECT_EQ(pytext::grouped_fixed(-1234567.891, 1), "-1,234,567.9");
    EXPECT_EQ(pytext::percent(0.1234, 1), "12.3%");
    EXPECT_EQ(pytext::group_thousands("-1234567.125"), "-1,234,567.125");
    EXPECT_EQ(pytext::group_thousands("99999999999999999999"), "99,999,999,999,999,999,999");
    EXPECT_EQ(pytext::group_thousands("inf"), "inf");
}

// -0.4 keeps its minus after rounding to zero while 0.0 gets a plus, and NaN gets a plus whatever
// its sign bit.
TEST(PytextSignedFixed, AlwaysWritesTheSign) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {25.0, 0, "+25"},   {-30.0, 0, "-30"},   {0.0, 0, "+0"},     {-0.4, 0, "-0"},
        {24.99, 0, "+25"},  {2.5, 0, "+2"},      {k_nan, 0, "+nan"}, {-k_nan, 0, "+nan"},
        {k_inf, 0, "+inf"}, {-k_inf, 0, "-inf"}, {1.25, 1, "+1.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::signed_fixed(c.value, c.decimals), c.text) << c.text;
}

// White space around the number, Unicode included, is dropped, and underscores are taken only
// between digits, exponent too. Too large gives infinity and too small gives zero instead of
// failing.
TEST(PytextParseFloat, ReadsWhatPythonFloatReads) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"2", 2.0},
        {" 1_0 ", 10.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e1_0", 1e10},
        {"1.5E+3", 1500.0},
        {"-2.25", -2.25},
        {"+7", 7.0},
        {"iNfinity", k_inf},
        {"-inf", -k_inf},
        {"1e500", k_inf},
        {"-1e-500", -0.0},
        {"\u00a012\u2003", 12.0},
    };
    for (const auto& c : cases) {
        const auto value = pytext::parse_float(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // NaN never compares equal, so only its kind is checked.
    EXPECT_TRUE(std::isnan(pytext::parse_float("-NaN").value()));
    for (const char* text :
         {"", " ", ".", "1__0", "_1", "1_", "1_.5", "1e_5", "1e", "e5", "infin", "0x10", "1 0", "--1", "nan1", "2.5%"})
        EXPECT_FALSE(pytext::parse_float(text).has_value()) << text;
}

// The result is canonical text rather than a number, so a 23-digit value survives; leading zeros,
// a plus and the sign of zero are dropped.
TEST(PytextIntText, ReadsWhatPythonIntReadsInBaseTen) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    const Case cases[] = {
        {" -03 ", "-3"},
        {"+0_3", "3"},
        {"-0", "0"},
        {"000", "0"},
        {"1_000", "1000"},
        {" 3\n", "3"},
        {"99999999999999999999999", "99999999999999999999999"},
    };
    for (const auto& c : cases) EXPECT_EQ(pytext::int_text(c.text), std::optional<std::string>(c.canonical)) << c.text;
    for (const char* text : {"", "+", "2.5", "1e3", "x", "- 3", "1__0", "0x10", "3_"})
        EXPECT_FALSE(pytext::int_text(text).has_value()) << text;
}

// Negative digits round left of the point: 1234.5 at -2 gives 1200, and 1250 is a tie that goes to
// the even 1200.
TEST(PytextRound, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(pytext::round_half_even(2.675, 2), 2.67);
    EXPECT_EQ(pytext::round_half_even(0.125, 2), 0.12);
    EXPECT_EQ(pytext::round_half_even(1234.5, -2), 1200.0);
    EXPECT_EQ(pytext::round_half_even(1250.0, -2), 1200.0);
    EXPECT_EQ(pytext::round_to_int(2.5), 2);
    EXPECT_EQ(pytext::round_to_int(3.5), 4);
    EXPECT_EQ(pytext::round_to_int(-2.5), -2);
    EXPECT_TRUE(std::isnan(pytext::round_half_even(k_nan, 2)));
    EXPECT_THROW(pytext::round_to_int(k_inf), std::domain_error);
}

// repr uses single quotes unless the text holds one and no double quote; with both, the single
// quote is escaped.
TEST(PytextWords, BooleansNoneAndTextRepr) {
    EXPECT_EQ(pytext::bool_str(true), "True");
    EXPECT_EQ(pytext::bool_str(false), "False");
    EXPECT_EQ(pytext::k_none, "None");
    EXPECT_EQ(pytext::repr("abc"), "'abc'");
    EXPECT_EQ(pytext::repr("it's"), "\"it's\"");
    EXPECT_EQ(pytext::repr("a'b\"c"), "'a\\'b\"c'");
    EXPECT_EQ(pytext::repr("line\nnext\\"), "'line\\nnext\\\\'");
    EXPECT_EQ(pytext::repr(std::string("\x01", 1)), "'\\x01'");
}

}  // namespace
