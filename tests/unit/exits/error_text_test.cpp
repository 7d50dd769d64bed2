/*
 * Checks that error_text returns the whole text of a TextError (newlines and an embedded NUL
 * included), also when it is thrown nested around a cause, and returns what() for any other
 * exception.
 */
#include "exits/error_text.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::string_literals;

TEST(ErrorText, IsTheWholeTextOfATextErrorAndWhatOfAnyOther) {
    // The s suffix keeps the NUL byte and everything after it in the string; a plain C string
    // would end at the NUL.
    const std::string quoted = "did not start:\nline1\na\0b\nTraceback: X"s;
    const struct {
        const char* name;
        std::function<void()> fail;
        std::string text;
    } cases[] = {
        {"a text error", [&] { throw exits::TextError(quoted); }, quoted},
        {"one nested around its cause",
         [&] {
             try {
                 throw std::invalid_argument("cause");
             } catch (const std::exception&) {
                 // throw_with_nested throws an object derived from both TextError and the nested
                 // exception, so error_text has to find the TextError inside it.
                 std::throw_with_nested(exits::TextError(quoted));
             }
         },
         quoted},
        {"any other error", [] { throw std::runtime_error("plain\nerror"); }, "plain\nerror"},
    };
    for (const auto& c : cases) {
        try {
            c.fail();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const std::exception& error) {
            EXPECT_EQ(exits::error_text(error), c.text) << c.name;
        }
    }
}

}  // namespace
