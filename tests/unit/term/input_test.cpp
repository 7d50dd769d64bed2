/*
 * Checks that TerminalKeys turns raw input bytes into Key values. keys_of writes the bytes into a
 * pipe and closes the write end, so the reader sees end of input right after them. It then
 * collects keys until end_of_input.
 */
#include "term/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using term::KeyKind;

// The keys a terminal would deliver for `bytes`, read until the input ends.
std::vector<term::Key> keys_of(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end is what lets next() report end_of_input instead of waiting for more
    // bytes.
    close(fds[1]);
    // The reader takes the read end's descriptor, which stays open until reading is done.
    term::TerminalKeys reader(fds[0]);
    std::vector<term::Key> keys;
    for (term::Key key = reader.next(); key.kind != KeyKind::end_of_input; key = reader.next()) keys.push_back(key);
    close(fds[0]);
    return keys;
}

std::vector<KeyKind> kinds_of(const std::string& bytes) {
    std::vector<KeyKind> kinds;
    for (const term::Key& key : keys_of(bytes)) kinds.push_back(key.kind);
    return kinds;
}

TEST(TerminalKeys, DecodesArrowsEnterEscapeAndControlKeys) {
    struct Case {
        const char* bytes;
        std::vector<KeyKind> kinds;
    };
    // Carriage return and line feed each read as enter, and sequences a menu has no use for read
    // as other. An escape byte with nothing after it is escape itself rather than the start of a
    // sequence.
    const Case cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {KeyKind::up, KeyKind::down, KeyKind::right, KeyKind::left}},
        {"\x1bOA\x1bOB", {KeyKind::up, KeyKind::down}},  // application cursor mode
        {"\r\n", {KeyKind::enter, KeyKind::enter}},
        {"\x03", {KeyKind::interrupt}},
        {"\x04", {KeyKind::escape}},
        {"\x7f", {KeyKind::backspace}},
        {"\x1b[5~\x1b[2J", {KeyKind::other, KeyKind::other}},  // keys a menu does not use
        {"\x1b[1;5C", {KeyKind::right}},                       // an arrow with a modifier is still the arrow
        {"\x1b", {KeyKind::escape}},                           // alone: nothing follows in time
    };
    for (const Case& c : cases) EXPECT_EQ(kinds_of(c.bytes), c.kinds) << c.bytes;
}

TEST(TerminalKeys, DecodesCharactersIncludingUtf8) {
    // é takes two UTF-8 bytes and 日 three, yet each decodes to a single character key.
    const std::vector<term::Key> keys = keys_of("t é日");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].character, U't');
    EXPECT_EQ(keys[1].character, U' ');
    EXPECT_EQ(keys[2].character, U'é');
    EXPECT_EQ(keys[3].character, U'日');
    for (const term::Key& key : keys) EXPECT_EQ(key.kind, KeyKind::character);
}

}  // namespace
