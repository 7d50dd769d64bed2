/*
 * Checks the shared command kit in three parts. UUID text in several spellings is reduced to one
 * canonical lowercase hyphenated form. Whole and finite numbers are converted, and a failed
 * conversion throws a usage error worded as the command-line framework words it. A recording entry
 * keeps each callback's arguments in call order. The number cases go through `refusal`, which
 * turns a thrown UsageError into one comparable string.
 */
#include "tarvo_cli/cli/kit/command_table.hpp"

#include <gtest/gtest.h>

#include "exits/exits.hpp"

namespace {

namespace cli = tarvo_cli::cli;

// A nullopt expectation means the text is refused. Uppercase digits without hyphens, braces and
// the urn prefix all give the same lowercase result, and so do hyphens grouped 4-4-4-4-4-4-4-4.
// Thirty-one or thirty-three hex digits, a non-hex 'g' and empty text are refused.
TEST(CommandKit, UuidsInEveryAcceptedFormBecomeCanonical) {
    const std::string canonical = "12345678-9abc-def0-1234-56789abcdef0";
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"12345678-9abc-def0-1234-56789abcdef0", canonical},
        {"123456789ABCDEF0123456789ABCDEF0", canonical},
        {"{12345678-9abc-def0-1234-56789abcdef0}", canonical},
        {"urn:uuid:12345678-9abc-def0-1234-56789abcdef0", canonical},
        {"1234-5678-9abc-def0-1234-5678-9abc-def0", canonical},
        {"pump", std::nullopt},
        {"12345678-9abc-def0-1234-56789abcdef", std::nullopt},    // one digit short
        {"12345678-9abc-def0-1234-56789abcdef0a", std::nullopt},  // one too many
        {"12345678-9abc-def0-1234-56789abcdefg", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming c.text names the failing input in the assertion message.
    for (const Case& c : cases) EXPECT_EQ(cli::canonical_uuid(c.text), c.expected) << c.text;
}

// The usage error a conversion threw, as "param: message".
template <class Convert>
std::string refusal(Convert convert) {
    try {
        convert();
    } catch (const exits::UsageError& error) {
        // An error without a param still yields the ": " separator, so the message is compared
        // with a leading colon.
        return error.param.value_or("") + ": " + error.message;
    }
    // Returning this word instead of throwing makes a conversion that wrongly succeeds show up
    // plainly in the EXPECT_EQ diff.
    return "accepted";
}

// Blanks around the text are trimmed, as " -3 " shows. A twenty-digit value that overflows gets
// the same wording as a fraction. "inf" and "nan" parse as floats but are refused with a separate
// "not a finite number" message.
TEST(CommandKit, NumbersAreConvertedWithTheFrameworksWording) {
    EXPECT_EQ(cli::whole_number("20", "--window"), 20);
    EXPECT_EQ(cli::whole_number(" -3 ", "--window"), -3);
    EXPECT_EQ(cli::finite_number("2.5", "--keep"), 2.5);
    struct Case {
        std::function<void()> convert;
        std::string refusal;
    };
    const Case cases[] = {
        {[] { cli::whole_number("2.5", "--window"); }, "--window: '2.5' is not a valid integer."},
        {[] { cli::whole_number("99999999999999999999", "--window"); },
         "--window: '99999999999999999999' is not a valid integer."},
        {[] { cli::finite_number("x", "--keep"); }, "--keep: 'x' is not a valid float."},
        {[] { cli::finite_number("inf", "--keep"); }, "--keep: 'inf' is not a finite number."},
        {[] { cli::finite_number("nan", "--threshold"); }, "--threshold: 'nan' is not a finite number."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.convert), c.refusal);
}

TEST(CommandKit, ARecordingEntryKeepsEveryCallInOrder) {
    std::vector<std::tuple<std::string, cli::OptionalText>> calls;
    auto group = cli::make_group("data");
    CLI::App& cmd = cli::command(*group, "stage", "Stages.");
    auto values = std::make_shared<std::pair<std::string, std::string>>();
    cli::positional(cmd, "path", values->first, "Path");
    const CLI::Option* name = cli::valued(cmd, "--name", values->second, "Name");
    const auto entry = cli::recording_entry(calls);
    // The callback copies the shared_ptr, so the pair stays alive while the command is parsed.
    // `given` yields nullopt when --name was not on the line, as the first expected tuple shows.
    cmd.callback([=] { entry(values->first, cli::given(name, values->second)); });

    // The framework reads an argument vector from its back.
    for (std::vector<std::string> args : {std::vector<std::string>{"a.csv", "stage"},
                                          std::vector<std::string>{"y", "--name", "x", "--name", "b.csv", "stage"}}) {
        // The pair is reused across both parses, so the old name is cleared before parsing again.
        // group->clear() resets the parse state between the two vectors.
        values->second.clear();
        group->parse(args);
        group->clear();
    }
    // The second vector reads as `stage b.csv --name x --name y`, and the later --name wins, so
    // "y" is recorded.
    const std::vector<std::tuple<std::string, cli::OptionalText>> expected{{"a.csv", std::nullopt}, {"b.csv", "y"}};
    EXPECT_EQ(calls, expected);
}

}  // namespace
