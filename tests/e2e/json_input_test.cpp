// JSON given on the command line or in a file the user names: a fault is told
// in the parser's words, with its line and column, never in the JSON
// library's own tags.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "support/tarvo_run.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo_test::Sandbox;
using testing::HasSubstr;
using testing::Not;

TEST(JsonInput, FaultsAreToldWithTheirLineAndColumn) {
    const Sandbox sandbox;
    // A missing comma on the third line.
    const std::string broken = "{\n  \"name\": \"pump\"\n  \"rate\": 2\n}\n";
    const std::string where =
        "parse error at line 3, column 8: syntax error while parsing object - unexpected string "
        "literal; expected '}'";
    // Written for the cases that name a file. The other cases pass the same text inline.
    files::write_atomically(sandbox.home() / "broken.json", broken);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // The sim validate and publish cases end with status 2, and the rest with 1. The wording also
    // differs by command and by option.
    const Case cases[] = {
        {{"sim", "validate", "p", "--env-init", broken}, 2, "Error: --env-init is not valid JSON (" + where + ")\n"},
        {{"sim", "publish", "--env-init", broken},
         2,
         "Error: Invalid value for '--env-init': not valid JSON (" + where + ")\n"},
        {{"sim", "run", "--env-init", broken}, 1, "Error: --env-init is not valid JSON (" + where + ")\n"},
        {{"orchestration", "visualize", "--json-path", "broken.json"},
         1,
         "broken.json is not an orchestration JSON file: " + where + "\n"},
        {{"job", "submit", "--orchestration", "broken.json"},
         1,
         "broken.json is not an orchestration JSON file: " + where + "\n"},
        {{"job", "submit", "--orchestration-json", "broken.json"},
         1,
         "broken.json is not a JSON file: " + where + "\n"},
        {{"job", "start", "--job-id", "j", "--k8s-id", "k", "--json-path", "broken.json"},
         1,
         "broken.json is not a JSON file: " + where + "\n"},
    };
    for (const Case& c : cases) {
        const auto r = sandbox.run(c.args);
        const std::string shown = c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.error)) << shown;
        // Whatever the wording, neither stream may show the JSON library's exception tag.
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("json.exception"))) << shown;
    }
}

}  // namespace
