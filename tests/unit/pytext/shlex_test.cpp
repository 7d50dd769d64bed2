/*
 * Checks shlex_quote against Python's shlex.quote: text of safe characters stays bare, other text
 * goes in single quotes, and an inner single quote is closed around as '"'"'.
 */
#include "pytext/shlex.hpp"

#include <gtest/gtest.h>

#include <string>

#include "process/process.hpp"

namespace {

TEST(PytextShlexQuote, MatchesPython) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"plant-2", "plant-2"},
        {"a@b%c+d=e:f,g.h/i_j", "a@b%c+d=e:f,g.h/i_j"},
        {"", "''"},
        {"my data", "'my data'"},
        {"it's", "'it'\"'\"'s'"},
        {"$(rm -rf ~)", "'$(rm -rf ~)'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"-n", "-n"},
    };
    for (const Case& c : cases) EXPECT_EQ(pytext::shlex_quote(c.text), c.quoted) << c.text;
}

// printf %s prints its one argument as given, so any expansion, splitting or globbing the quoting
// let through would show in the output.
TEST(PytextShlexQuote, AShellReadsBackTheText) {
    for (const std::string text : {"my data", "it's", "$(echo no)`echo no`", "a\nb", "\"[x]\"", "*"}) {
        const auto result = process::run({.argv = {"/bin/sh", "-c", "printf %s " + pytext::shlex_quote(text)}});
        EXPECT_EQ(result.out, text);
    }
}

}  // namespace
