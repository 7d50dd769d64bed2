/*
 * Tests dynload::Library: a symbol bound from a loaded library is a callable function pointer of
 * the given type, and a library or symbol that cannot be found throws LoadError with a message
 * naming it.
 */
#include "dynload/library.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DynamicLibrary, BoundFunctionsAreTheLibrarysOwn) {
    // The message expected below shows the roles of these arguments: the file to load, the name
    // used in messages, and the package to install.
    const dynload::Library library("libc.so.6", "libc", "libc6");
    decltype(&std::strlen) length = nullptr;
    library.bind(length, "strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4U);
}

// A missing file fails at construction, before bind is reached; a missing symbol fails in bind.
// Both cases end in the same catch.
TEST(DynamicLibrary, WhatIsMissingIsNamed) {
    const struct {
        const char* what;
        const char* file;
        const char* symbol;
        std::string message_start;
    } cases[] = {
        {"no such library", "libtarvo-no-such-library.so.1", "strlen",
         "cannot load libtarvo (install tarvo-package): libtarvo-no-such-library.so.1"},
        {"no such function", "libc.so.6", "tarvo_no_such_function", "libtarvo lacks tarvo_no_such_function"},
    };
    for (const auto& c : cases) {
        try {
            const dynload::Library library(c.file, "libtarvo", "tarvo-package");
            void (*function)() = nullptr;
            library.bind(function, c.symbol);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const dynload::LoadError& e) {
            // Only the start of the message is compared, so any text after it does not matter.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message_start.size()), c.message_start) << c.what;
        }
    }
}

}  // namespace
