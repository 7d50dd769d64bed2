/*
 * Tests SimValidationReport: its Markdown page, the status and summaries it derives, the masking
 * of secrets in env_init, its environment rows and its name. It also tests how the report is
 * written: with a stamped and unique name, with pruning of older reports, to a given path, and
 * with refusal to replace anything that is not a regular file. started() sets started_at to
 * fixed_start(), so pages and file names do not change between runs. The ReportFiles fixture comes
 * from TempHome and supplies home() and logs(). The agent report is checked once to show it shares
 * the file naming.
 */
#include "tarvo_cli/flows/sim_validation.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <system_error>

#include "files/files.hpp"
#include "tarvo_cli/flows/agent_validation.hpp"
#include "unit/tarvo_cli/flows/report_pages.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvo_cli::flows::sim_validation;
using namespace tarvo_cli::flows::validation_report;
using Json = pytext::ordered_json;
using report_pages::environment_rows;
using report_pages::fixed_start;
using report_pages::k_fixed_stamp;

// Creates the missing parent folders, then writes the text as bytes.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Setting started_at to the fixed time makes the Date row and the stamp in file names the same on
// every run.
SimValidationReport started(std::string target, std::string mode = "Running sim", Json env_init = Json::object(),
                            std::optional<int> steps = std::nullopt) {
    SimValidationReport report(std::move(target), std::move(mode), std::move(env_init), steps);
    report.started_at = fixed_start();
    return report;
}

// ---------------------------------------------------------------- pages

TEST(SimValidationPage, OnlyBuilt) {
    // With no checks, no verdict and no error the result is Interrupted. With no step count the
    // Steps row reads "not run (--steps)".
    const auto report = started("/home/dev/sims/cartpole", "Docker (the platform's sim image, linux/amd64)");
    EXPECT_EQ(report.to_markdown(), R"md(# Sim validation report

| | |
|---|---|
| Result | ⏹️ Interrupted |
| Checks | Not run |
| Sim | `/home/dev/sims/cartpole` |
| Mode | Docker (the platform's sim image, linux/amd64) |
| env_init | `{}` |
| Steps | not run (--steps) |
)md" + environment_rows());
}

TEST(SimValidationPage, Interrupted) {
    auto report = started("/home/dev/sims/cartpole", "Local process (--no-docker)",
                          Json::parse(R"({"level": "hard", "api_key": "sk-123",
                                          "nested": {"db_password": "hunter2", "name": "Zürich 🚀"},
                                          "seeds": [1, 2.5, null, true]})"),
                          100);
    report.file_warnings = {"README.md is missing"};
    report.log_warnings = {"deprecated API used\n  at sim.py:12"};
    // The logs lose their colour escape codes, \r\n becomes \n, and a lone \r also starts a new
    // line, so the two progress updates show as two lines. An empty log shows "(empty)".
    report.add_log("build", "\x1b[1;32mStep 1/3\x1b[0m\r\nDownloading 10%\rDownloading 100%\r\n");
    report.add_log("sim", "");

    EXPECT_EQ(report.to_markdown(), R"md(# Sim validation report

| | |
|---|---|
| Result | ⏹️ Interrupted |
| Checks | Not run |
| Sim | `/home/dev/sims/cartpole` |
| Mode | Local process (--no-docker) |
| env_init | `{"level": "hard", "api_key": "***", "nested": {"db_password": "***", "name": "Z\u00fcrich \ud83d\ude80"}, "seeds": [1, 2.5, null, true]}` |
| Steps | 100 |
)md" + environment_rows() + R"md(
## Files

- ⚠️  README.md is missing

## Warnings in the logs

- ⚠️  deprecated API used
    at sim.py:12

## Logs

### build

```text
Step 1/3
Downloading 10%
Downloading 100%
```

### sim

```text
(empty)
```
)md");
    // The page masks; the run itself keeps what it was given.
    EXPECT_EQ(report.env_init["api_key"], "sk-123");
}

// init passes, reset and step are blocking failures, close is a failure that does not block, and
// space_mappings passes with three sensors and no action_space.
Json five_checks() {
    return Json::parse(R"({
        "init": {"issues": [], "is_blocking": true},
        "reset": {"issues": ["reset() returned no observation"], "is_blocking": true},
        "step": {"issues": ["Not called, reset failed"], "is_blocking": true},
        "close": {"issues": ["close() took 12 s\nexpected under 5 s"], "is_blocking": false},
        "space_mappings": {"issues": [], "is_blocking": false,
                           "result": {"sensor_space": [{"name": "x"}, {"name": "v"}, {"name": "theta"}]}}
    })");
}

TEST(SimValidationPage, Invalid) {
    auto report = started("localhost:1337", "Running sim", Json::object(), 20);
    report.issues = five_checks();
    report.is_success = false;

    // Passed checks are listed in mapping order. Blocking failures (❌) come before failures that
    // do not block (⚠️). Continuation lines of an issue gain two spaces of indent under its
    // bullet.
    EXPECT_EQ(report.to_markdown(), R"md(# Sim validation report

| | |
|---|---|
| Result | ❌ Invalid |
| Checks | 2 of 5 passed · ❌ `reset` · ❌ `step` · ⚠️ `close` |
| Variables | 3 sensor · none action |
| Sim | `localhost:1337` |
| Mode | Running sim |
| env_init | `{}` |
| Steps | 20 |
)md" + environment_rows() + R"md(
## Checks

✅ Passed: `init`, `space_mappings`

### ❌ `reset`

- reset() returned no observation

### ❌ `step`

- Not called, reset failed

### ⚠️ `close`

- close() took 12 s
  expected under 5 s
)md");
}

// An error with no verdict gives "Could not validate", and the file issues turn the checks summary
// into "Not run". The error holds a run of three backticks, so its block is fenced with four.
// Trailing blank lines are dropped, and the Error section comes before Files.
TEST(SimValidationPage, CouldNotValidate) {
    auto report = started("/home/dev/sims/cartpole", "Docker (the platform's sim image, linux/amd64)");
    report.file_issues = {"pyproject.toml has no [project] table", "main.py is missing"};
    report.file_warnings = {"No README.md"};
    report.error =
        "Traceback (most recent call last):\n  File \"sim.py\", line 3, in <module>\n    ```\n"
        "SyntaxError: invalid syntax\n\n";

    EXPECT_EQ(report.to_markdown(), R"md(# Sim validation report

| | |
|---|---|
| Result | ❌ Could not validate |
| Checks | Not run, the sim files have blocking issues |
| Sim | `/home/dev/sims/cartpole` |
| Mode | Docker (the platform's sim image, linux/amd64) |
| env_init | `{}` |
| Steps | not run (--steps) |
)md" + environment_rows() + R"md(
## Error

````text
Traceback (most recent call last):
  File "sim.py", line 3, in <module>
    ```
SyntaxError: invalid syntax
````

## Files

- ❌  pyproject.toml has no [project] table
- ❌  main.py is missing
- ⚠️  No README.md
)md");
}

// A sensor_space given as an object counts its keys (2), and an action_space given as a list
// counts its entries (1).
TEST(SimValidationPage, Valid) {
    auto report = started("/home/dev/sims/cartpole", "Docker (the platform's sim image, linux/amd64)",
                          Json::parse(R"({"gravity": 9.81})"), 10);
    report.issues = Json::parse(R"({
        "init": {"issues": [], "is_blocking": true},
        "step": {"issues": [], "is_blocking": true},
        "space_mappings": {"issues": [], "is_blocking": false,
                           "result": {"sensor_space": {"x": {}, "v": {}}, "action_space": [{"name": "push"}]}}
    })");
    report.is_success = true;
    report.add_log("sim", "serving on 0.0.0.0:9000\n");

    EXPECT_EQ(report.to_markdown(), R"md(# Sim validation report

| | |
|---|---|
| Result | ✅ Valid |
| Checks | 3 of 3 passed |
| Variables | 2 sensor · 1 action |
| Sim | `/home/dev/sims/cartpole` |
| Mode | Docker (the platform's sim image, linux/amd64) |
| env_init | `{"gravity": 9.81}` |
| Steps | 10 |
)md" + environment_rows() + R"md(
## Checks

✅ Passed: `init`, `step`, `space_mappings`

## Logs

### sim

```text
serving on 0.0.0.0:9000
```
)md");
}

// ---------------------------------------------------------------- derived values

TEST(SimValidationStatus, FollowsVerdictThenError) {
    struct Case {
        std::optional<bool> is_success;
        std::optional<std::string> error;
        const char* status;
    };
    // A verdict decides the status whatever the error holds. Without a verdict, an error gives
    // "Could not validate" and no error gives "Interrupted".
    const Case cases[] = {
        {true, std::nullopt, "✅ Valid"},
        {true, "boom", "✅ Valid"},
        {false, std::nullopt, "❌ Invalid"},
        {false, "boom", "❌ Invalid"},
        {std::nullopt, std::nullopt, "⏹️ Interrupted"},
        {std::nullopt, "boom", "❌ Could not validate"},
    };
    for (const auto& c : cases) {
        auto report = started("x");
        report.is_success = c.is_success;
        report.error = c.error;
        EXPECT_EQ(report.status(), c.status);
    }
}

TEST(SimValidationChecks, SummaryCases) {
    struct Case {
        const char* issues;  // nullptr: not run
        std::vector<std::string> file_issues;
        const char* summary;
    };
    // No issues at all means "Not run". File issues take precedence over any check results. A
    // check passes when its issues are empty, whether that is an empty list or an empty string.
    // is_blocking is treated as a truth value, so 1 counts as blocking.
    const Case cases[] = {
        {nullptr, {}, "Not run"},
        {"{}", {}, "0 of 0 passed"},
        {R"({"a": {"issues": []}})", {"bad file"}, "Not run, the sim files have blocking issues"},
        // Empty findings pass, whatever is_blocking says.
        {R"({"a": {"issues": [], "is_blocking": true}, "b": {"issues": ""}})", {}, "2 of 2 passed"},
        // Blocking before warnings; mapping order within each.
        {R"({"w": {"issues": ["x"], "is_blocking": false}, "b1": {"issues": ["x"], "is_blocking": 1},
            "ok": {"issues": []}, "b2": {"issues": ["x"], "is_blocking": true}})",
         {},
         "1 of 4 passed · ❌ `b1` · ❌ `b2` · ⚠️ `w`"},
    };
    for (const auto& c : cases) {
        auto report = started("x");
        if (c.issues != nullptr) report.issues = Json::parse(c.issues);
        report.file_issues = c.file_issues;
        EXPECT_EQ(report.checks_summary(), c.summary) << (c.issues ? c.issues : "none");
    }
}

// A check with no issues key, or one that is not an object, throws std::invalid_argument while
// rendering. is_blocking is needed only once a check has issues, so {"issues": ["x"]} without it
// fails.
TEST(SimValidationChecks, MalformedResultsFailTheRendering) {
    for (const char* issues : {R"({"a": {"is_blocking": true}})", R"({"a": {"issues": ["x"]}})", R"({"a": 3})"}) {
        auto report = started("x");
        report.issues = Json::parse(issues);
        EXPECT_THROW(report.to_markdown(), std::invalid_argument) << issues;
    }
}

TEST(SimValidationVariables, SummaryCases) {
    struct Case {
        const char* issues;
        std::optional<std::string> summary;
    };
    // A summary is given only when space_mappings is an object whose result is an object. Each
    // space is counted by its list length or its key count, and a space that is absent or null
    // reads "none". The issues key may be missing.
    const Case cases[] = {
        {"{}", std::nullopt},
        {R"({"space_mappings": {}})", std::nullopt},
        {R"({"space_mappings": {"issues": [], "result": null}})", std::nullopt},
        {R"({"space_mappings": {"issues": [], "result": [1, 2]}})", std::nullopt},
        {R"({"space_mappings": [1]})", std::nullopt},
        {R"({"space_mappings": {"result": {}}})", "none sensor · none action"},
        {R"({"space_mappings": {"result": {"sensor_space": [1, 2], "action_space": null}}})", "2 sensor · none action"},
        {R"({"space_mappings": {"result": {"sensor_space": [], "action_space": {"a": 1}}}})", "0 sensor · 1 action"},
    };
    for (const auto& c : cases) {
        auto report = started("x");
        report.issues = Json::parse(c.issues);
        EXPECT_EQ(report.variables_summary(), c.summary) << c.issues;
    }
    EXPECT_EQ(started("x").variables_summary(), std::nullopt);
}

// Adding a log under a name that already exists replaces its text but keeps its first position.
// The new text is normalized as well, so "three\r\n" is stored as "three\n".
TEST(SimValidationLogs, AddedAgainKeepsItsPlace) {
    auto report = started("x");
    report.add_log("build", "one");
    report.add_log("sim", "two");
    report.add_log("build", "three\r\n");
    ASSERT_EQ(report.logs.size(), 2u);
    EXPECT_EQ(report.logs.begin()->first, "build");
    EXPECT_EQ(report.logs.begin()->second, "three\n");
    EXPECT_EQ(report.logs["sim"], "two");
}

TEST(SecretKeys, WordsThatNameSecrets) {
    for (const char* key :
         {"api_key", "apiKey", "API_KEY", "key", "accessToken", "session-token", "db_password", "passwd",
          "client_secret", "Credentials", "Authorization", "auth", "ssh_keys", "PWD", "privatekey"}) {
        EXPECT_TRUE(is_secret_key(key)) << key;
    }
    // Words that only begin with a secret word, such as keyboard, author and keyframe_rate, are
    // not secret keys.
    for (const char* key : {"keyboard", "author", "max_steps", "level", "seed", "name", "keyframe_rate"}) {
        EXPECT_FALSE(is_secret_key(key)) << key;
    }
}

TEST(SecretKeys, MaskedInNestedObjectsAndLists) {
    auto report = started("x", "Running sim",
                          Json::parse(R"({"token": {"a": 1}, "servers": [{"host": "h", "password": "p"}], "n": 1})"));
    // Everything under a secret key is masked, even an object. Lists are walked, so a password
    // inside a list entry is masked while host and n stay as they are.
    EXPECT_NE(report.to_markdown().find(
                  R"(| env_init | `{"token": "***", "servers": [{"host": "h", "password": "***"}], "n": 1}` |)"),
              std::string::npos);
}

// ---------------------------------------------------------------- environment rows

TEST(EnvironmentRows, DateVersionsAndPlatform) {
    // The Date row comes from started_at. The version rows change from build to build, so they are
    // only checked for three dotted numbers.
    const auto rows = started("x")._environment_rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "| Date | 2024-03-05 14:07:09 |");
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(R"(\| tarvo-cli \| \d+\.\d+\.\d+ \|)"))) << rows[1];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(R"(\| tarvo-core \| \d+\.\d+\.\d+ \|)"))) << rows[2];
    EXPECT_TRUE(std::regex_match(rows[3], std::regex(R"(\| Python \| (GCC|Clang) \S.* \(\S+ \S+\) \|)"))) << rows[3];
}

TEST(StartedAt, IsTheLocalTimeWhenMade) {
    // The construction sits between two clock reads, so a second that ticks over during
    // construction still gives a matching Date row.
    const std::time_t before = std::time(nullptr);
    const SimValidationReport report("x", "Running sim", Json::object());
    const std::time_t after = std::time(nullptr);
    std::tm fields{};
    localtime_r(&before, &fields);
    char low[32];
    std::strftime(low, sizeof low, "| Date | %Y-%m-%d %H:%M:%S |", &fields);
    localtime_r(&after, &fields);
    char high[32];
    std::strftime(high, sizeof high, "| Date | %Y-%m-%d %H:%M:%S |", &fields);
    const std::string date = report._environment_rows()[0];
    EXPECT_TRUE(date == low || date == high) << date;
}

// ---------------------------------------------------------------- names

TEST(ReportName, FromProjectFileElseLastComponent) {
    tarvo_test::TempDir dir;
    write_file(dir.path() / "named" / "pyproject.toml", "[project]\nname = \"My Sim!\"\n");
    write_file(dir.path() / "numbered" / "pyproject.toml", "[project]\nname = 5\n");
    write_file(dir.path() / "broken" / "pyproject.toml", "[project\nname = ");
    write_file(dir.path() / "nameless" / "pyproject.toml", "[tool.x]\ny = 1\n");
    struct Case {
        std::string target;
        std::string name;
    };
    // The name comes from the [project] name in pyproject.toml when it is a string. A name that is
    // a number, a file that does not parse, or a missing name falls back to the last path
    // component, with trailing separators removed. "/" gives "". A target that is not a path, such
    // as an address, is its own name.
    const Case cases[] = {
        {(dir.path() / "named").string(), "My Sim!"},
        {(dir.path() / "numbered").string() + "/", "numbered"},
        {(dir.path() / "broken").string(), "broken"},
        {(dir.path() / "nameless").string(), "nameless"},
        {"localhost:1337", "localhost:1337"},
        {"sims/my_sim/", "my_sim"},
        {"sims\\win\\", "sims\\win"},
        {"./", "."},
        {"/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(started(c.target)._name(), c.name) << c.target;
}

class ReportFiles : public report_pages::TempHome {};

TEST_F(ReportFiles, DefaultWriteNamesTheFileAndWritesThePage) {
    tarvo_test::TempDir projects;
    write_file(projects.path() / "a" / "pyproject.toml", "[project]\nname = \"My Sim!\"\n");
    write_file(projects.path() / "b" / "pyproject.toml", "[project]\nname = \"Café  sim\"\n");
    struct Case {
        std::string target;
        std::string file;
    };
    // The name becomes a slug in which each run of characters outside letters and digits becomes
    // one '-'. "My Sim!" gives "My-Sim-", and the '-' before the stamp then gives "My-Sim--".
    // "Café  sim" gives "Caf-sim". An empty name falls back to "sim" for sim reports and "agent"
    // for agent reports.
    const Case cases[] = {
        {(projects.path() / "a").string(), "sim-validate-My-Sim--"},
        {(projects.path() / "b").string(), "sim-validate-Caf-sim-"},
        {"localhost:1337", "sim-validate-localhost-1337-"},
        {"/", "sim-validate-sim-"},
    };
    for (const auto& c : cases) {
        const auto report = started(c.target);
        const std::string path = report.write();
        EXPECT_EQ(path, (logs() / (c.file + k_fixed_stamp + ".md")).string());
        EXPECT_EQ(files::read_file(path), report.to_markdown());
        // Reports are written readable and writable by their owner only.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(names_in(logs()).size(), 4u);  // nothing temporary left behind

    tarvo_cli::flows::agent_validation::AgentValidationReport agent("/", 50);
    agent.started_at = fixed_start();
    EXPECT_EQ(agent.write(), (logs() / (std::string("agent-validate-agent-") + k_fixed_stamp + ".md")).string());
}

// Every write claims the next free counter from -2 upward, even when the same report is written
// again.
TEST_F(ReportFiles, TakenNamesGetTheNextCounter) {
    const auto report = started("localhost:1337");
    const auto same_second = started("localhost:1337");
    const std::string stem = (logs() / (std::string("sim-validate-localhost-1337-") + k_fixed_stamp)).string();
    EXPECT_EQ(report.write(), stem + ".md");
    EXPECT_EQ(same_second.write(), stem + "-2.md");
    EXPECT_EQ(report.write(), stem + "-3.md");

    // A folder, or a link to nowhere, holds a name too; nothing is written through the link.
    fs::create_directory(stem + "-4.md");
    fs::create_symlink(home() / "elsewhere.md", stem + "-5.md");
    // The folder at -4 and the link at -5 both count as taken, and the link's target is not
    // created.
    EXPECT_EQ(report.write(), stem + "-6.md");
    EXPECT_FALSE(fs::exists(home() / "elsewhere.md"));
}

// Eight processes write at once. Every child must exit 0, and every file must hold a different
// writer's text, so no name is claimed twice.
TEST_F(ReportFiles, ConcurrentWritersNeverShareAFile) {
    constexpr int k_writers = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < k_writers; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto report = started("localhost:1337");
            report.error = "writer " + std::to_string(i);
            try {
                report.write();
            } catch (...) {
                // _exit ends the child without running the test framework's exit handlers, so only
                // the parent reports results.
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> writers;
    for (const auto& name : names_in(logs())) {
        ASSERT_TRUE(name.starts_with("sim-validate-localhost-1337-")) << name;
        const std::string page = files::read_file(logs() / name);
        const auto at = page.find("writer ");
        ASSERT_NE(at, std::string::npos);
        writers.insert(page.substr(at, page.find('\n', at) - at));
    }
    EXPECT_EQ(writers.size(), static_cast<std::size_t>(k_writers));
}

// Reports with modification times one minute apart, the first the oldest.
std::vector<fs::path> old_reports(const fs::path& folder, const std::string& prefix, int count) {
    std::vector<fs::path> paths;
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / (prefix + "old-" + std::to_string(i) + ".md");
        write_file(path, "old");
        fs::last_write_time(path, start + std::chrono::minutes(i));
        paths.push_back(path);
    }
    return paths;
}

TEST_F(ReportFiles, PruningKeepsTheNewestOfThePrefix) {
    const auto sims = old_reports(logs(), "sim-validate-", 24);
    const auto agents = old_reports(logs(), "agent-validate-", 22);
    for (const char* other : {"notes.txt", "sim-validate-x.txt", "other.md", "sim-validate.md"})
        write_file(logs() / other, "keep");
    write_file(logs() / "nested" / "sim-validate-deep.md", "keep");

    // After the write, 24 old reports plus the new one make 25. Pruning keeps the 20 newest, so
    // old-0 to old-4 go. Only .md files directly in the folder whose names start with exactly
    // "sim-validate-" are considered, so "sim-validate.md", other prefixes and nested files stay.
    const std::string path = started("localhost:1337").write();

    EXPECT_TRUE(fs::exists(path));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(fs::exists(sims[i]), i >= 5) << sims[i];
    for (const auto& agent : agents) EXPECT_TRUE(fs::exists(agent));
    for (const char* other : {"notes.txt", "sim-validate-x.txt", "other.md", "sim-validate.md"})
        EXPECT_TRUE(fs::exists(logs() / other)) << other;
    EXPECT_TRUE(fs::exists(logs() / "nested" / "sim-validate-deep.md"));
}

TEST_F(ReportFiles, RefusedDeletionStopsPruningQuietly) {
    const auto sims = old_reports(logs(), "sim-validate-", 24);
    // The third newest of those to go cannot be unlinked: it is a folder.
    fs::remove(sims[2]);
    fs::create_directory(sims[2]);
    // The folder's time lies between old-1 and old-3, so it stays third of the five to go.
    // Deletion works from the newest of those toward the oldest: it removes old-4 and old-3, fails
    // on the folder, and stops without an error. old-1 and old-0 survive, and the write itself
    // succeeds.
    fs::last_write_time(sims[2], fs::last_write_time(sims[1]) + std::chrono::seconds(30));

    const std::string path = started("localhost:1337").write();

    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(sims[4]));
    EXPECT_FALSE(fs::exists(sims[3]));
    EXPECT_TRUE(fs::exists(sims[2]));
    EXPECT_TRUE(fs::exists(sims[1]));
    EXPECT_TRUE(fs::exists(sims[0]));
}

TEST_F(ReportFiles, GivenPathIsExpandedMadeAndReplaced) {
    const auto sims = old_reports(logs(), "sim-validate-", 24);
    const auto report = started("localhost:1337");

    // ~ is expanded to home(), and the missing folders runs and deep are created.
    const std::string path = report.write("~/runs/deep/report.md");
    EXPECT_EQ(path, (home() / "runs" / "deep" / "report.md").string());
    EXPECT_EQ(files::read_file(path), report.to_markdown());

    // An existing file is replaced and keeps its permissions.
    write_file(home() / "runs" / "mine.md", "previous text that is longer than nothing");
    fs::permissions(home() / "runs" / "mine.md", fs::perms::owner_read | fs::perms::owner_write);
    // "." and ".." are resolved before writing, so the file written is runs/mine.md.
    EXPECT_EQ(report.write("~/runs/./deep/../mine.md"), (home() / "runs" / "mine.md").string());
    EXPECT_EQ(files::read_file(home() / "runs" / "mine.md"), report.to_markdown());
    EXPECT_EQ(fs::status(home() / "runs" / "mine.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Inside the reports folder too: no stamp, no counter, no pruning.
    EXPECT_EQ(report.write((logs() / "sim-validate-mine.md").string()), (logs() / "sim-validate-mine.md").string());
    EXPECT_EQ(report.write((logs() / "sim-validate-mine.md").string()), (logs() / "sim-validate-mine.md").string());
    for (const auto& old : sims) EXPECT_TRUE(fs::exists(old));
    // No temporary files remain next to the written reports.
    EXPECT_EQ(names_in(home() / "runs"), (std::set<std::string>{"deep", "mine.md"}));
    EXPECT_EQ(names_in(home() / "runs" / "deep"), std::set<std::string>{"report.md"});
}

TEST_F(ReportFiles, RelativePathIsMadeAbsolute) {
    const fs::path before = fs::current_path();
    fs::current_path(home());
    // The path is taken relative to the working directory at the time of the write and then
    // normalized, which is why the directory is restored right after.
    const std::string path = started("x").write("out/./a/../report.md");
    fs::current_path(before);
    EXPECT_EQ(path, (home() / "out" / "report.md").string());
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(ReportFiles, FailuresLeaveNothingBehind) {
    auto broken = started("x");
    broken.issues = Json::parse(R"({"a": {"is_blocking": true}})");
    // Rendering fails before anything touches the disk, so the reports folder is never created.
    EXPECT_THROW(broken.write(), std::invalid_argument);
    EXPECT_FALSE(fs::exists(logs()));

    write_file(home() / "plain-file", "x");
    // A parent that is a plain file cannot be created as a folder, so the write raises
    // std::system_error.
    EXPECT_THROW(started("x").write("~/plain-file/report.md"), std::system_error);

    fs::create_directories(home() / "runs" / "report.md");
    try {
        started("x").write("~/runs/report.md");
        ADD_FAILURE() << "a folder was overwritten";
    } catch (const std::system_error& e) {
        // The error names the target path, and the folder is left in place.
        EXPECT_NE(std::string(e.what()).find((home() / "runs" / "report.md").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(names_in(home() / "runs"), std::set<std::string>{"report.md"});
    EXPECT_TRUE(fs::is_directory(home() / "runs" / "report.md"));
}

// What lies at a path, as lstat sees it.
struct Found {
    mode_t type = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Found&) const = default;
};

Found found_at(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself rather than its target, which lets the link cases be compared
    // before and after.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_mode & S_IFMT, info.st_dev, info.st_ino};
}

TEST_F(ReportFiles, OnlyARegularFileIsReplaced) {
    const fs::path runs = home() / "runs";
    fs::create_directories(runs);
    write_file(runs / "linked.md", "the link's own file");
    struct Case {
        const char* kind;
        std::function<bool(const fs::path&)> make;  // false: this machine cannot make it
    };
    const Case cases[] = {
        {"character device",
         [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
        {"FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"link to a file",
         [&](const fs::path& at) {
             fs::create_symlink(runs / "linked.md", at);
             return true;
         }},
        {"dangling link",
         [&](const fs::path& at) {
             fs::create_symlink(runs / "nowhere.md", at);
             return true;
         }},
        {"folder", [](const fs::path& at) { return fs::create_directory(at); }},
        {"socket",
         [](const fs::path& at) {
             const files::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The path is copied into the fixed sun_path buffer, and snprintf cuts it off at the
             // buffer's size.
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
             return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         }},
    };
    const auto report = started("localhost:1337");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path at = runs / "target";
        if (!c.make(at)) {
            // Making a device needs a privilege containers may withhold.
            EXPECT_EQ(std::string(c.kind), "character device") << std::strerror(errno);
            continue;
        }
        const Found before = found_at(at);
        try {
            report.write(at.string());
            ADD_FAILURE() << "the report was written";
        } catch (const files::NotARegularFile& e) {
            // Each kind raises NotARegularFile with this text. The entry stays the same one, the
            // linked file keeps its text, and no other file appears.
            EXPECT_EQ(std::string(e.what()), at.string() + " is not a regular file");
        }
        EXPECT_EQ(found_at(at), before);
        EXPECT_EQ(files::read_file(runs / "linked.md"), "the link's own file");
        EXPECT_EQ(names_in(runs), (std::set<std::string>{"linked.md", "target"}));
        // Removing the entry lets the next case make its own kind at the same path.
        fs::remove(at);
    }
    // Nothing there, or a regular file: the report is written.
    EXPECT_EQ(report.write((runs / "target").string()), (runs / "target").string());
    EXPECT_EQ(report.write((runs / "target").string()), (runs / "target").string());
    EXPECT_EQ(files::read_file(runs / "target"), report.to_markdown());
}

// The reports folder is worked out from the current home, so under the fixture it equals logs().
TEST_F(ReportFiles, ReportsFolderFollowsHome) { EXPECT_EQ(REPORTS_DIR(), logs()); }

}  // namespace
