/*
 * Checks that _record pads a key to 25 characters, adds " : " and the value, and leaves longer
 * keys whole. "café" is padded as four characters, so the width counts characters rather than
 * UTF-8 bytes.
 */
#include "tarvo_cli/cli/root/debug.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DebugRecord, NamesArePaddedToTwentyFiveCharacters) {
    using tarvo_cli::cli::debug_commands::_record;
    struct Case {
        std::string key, value, record;
    };
    const Case cases[] = {
        {"fourteen chars", "x", "fourteen chars            : x"},
        {"exactly twenty-five chars", "y", "exactly twenty-five chars : y"},
        {"a name longer than twenty-five", "z", "a name longer than twenty-five : z"},
        {"café", "1", "café                      : 1"},
        {"", "", "                          : "},
    };
    for (const Case& c : cases) EXPECT_EQ(_record(c.key, c.value), c.record) << c.key;
}

}  // namespace
