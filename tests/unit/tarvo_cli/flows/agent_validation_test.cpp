/*
 * Tests AgentValidationReport: the whole Markdown page for each outcome, and the values the page
 * is built from, which are the runtime summary, the status, the type read from pyproject.toml, the
 * item for one issue and the text for a space. Each report starts at report_pages' fixed time, so
 * the environment rows it appends match environment_rows() byte for byte.
 */
#include "tarvo_cli/flows/agent_validation.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "unit/tarvo_cli/flows/report_pages.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvo_cli::flows::agent_validation;
using report_pages::environment_rows;
using report_pages::fixed_start;

// Pins started_at so pages can be compared as whole strings. Steps defaults to 50, the count shown
// in the Runtime row.
AgentValidationReport started(std::string target, int steps = 50) {
    AgentValidationReport report(std::move(target), steps);
    report.started_at = fixed_start();
    return report;
}

// An agent folder whose pyproject.toml holds the given text.
class AgentFolder {
public:
    // The report reads the Type row from pyproject.toml in the target folder.
    explicit AgentFolder(const std::string& pyproject) { std::ofstream(m_dir.path() / "pyproject.toml") << pyproject; }
    std::string path() const { return m_dir.path().string(); }

private:
    tarvo_test::TempDir m_dir;
};

// Declares agent-controller under [tool.tarvo], which the Type row then shows.
const char* const k_controller = "[project]\nname = \"pilot\"\n[tool.tarvo]\ntype = \"agent-controller\"\n";

// The first two texts are two forms of the whole space. The third, when present, lists each key
// with its sub-space and is what the page prints, one "key: sub-space" line each.
SpaceText dict_space() {
    return {"Dict(x: Box(-1.0, 1.0, (2,), float32), gear: Discrete(3))",
            "Dict('x': Box(-1.0, 1.0, (2,), float32), 'gear': Discrete(3))",
            std::vector<std::pair<std::string, std::string>>{{"x", "Box(-1.0, 1.0, (2,), float32)"},
                                                             {"gear", "Discrete(3)"}}};
}

// With no key list, the second text is what gets printed.
SpaceText box_space() { return {"Box(0.0, 1.0, (1,), float32)", "Box(0.0, 1.0, (1,), float32)", std::nullopt}; }

// ---------------------------------------------------------------- pages

TEST(AgentValidationPage, OnlyBuilt) {
    // With nothing set, the result is Interrupted and the runtime is Not run. The type is unknown
    // because that path holds no pyproject.toml.
    EXPECT_EQ(started("/home/dev/agents/pilot").to_markdown(), R"md(# Agent validation report

| | |
|---|---|
| Result | ⏹️ Interrupted |
| Runtime | Not run |
| Agent | `/home/dev/agents/pilot` |
| Type | unknown |
)md" + environment_rows());
}

TEST(AgentValidationPage, Interrupted) {
    const AgentFolder agent(k_controller);
    auto report = started(agent.path());
    report.organization = "Acme";
    report.project = "Lander";
    report.sim = "lunar-v2";
    // Each warning becomes a ⚠️ item, and a warning's later lines are indented two spaces to stay
    // inside its item.
    report.mock_warnings = {"The reward is not mocked", "Sensor `alt` is clipped\nto [0, 100]"};
    // Only the space that is set gets its own subsection under "Mock sim".
    report.sensor_space = dict_space();

    EXPECT_EQ(report.to_markdown(), R"md(# Agent validation report

| | |
|---|---|
| Result | ⏹️ Interrupted |
| Runtime | Not run |
| Agent | `)md" + agent.path() + R"md(` |
| Type | agent-controller |
| Organization | Acme |
| Project | Lander |
| Sim | lunar-v2 |
)md" + environment_rows() + R"md(
## How the mock sim differs from the sim

- ⚠️  The reward is not mocked
- ⚠️  Sensor `alt` is clipped
  to [0, 100]

## Mock sim

### Sensor space

```text
x: Box(-1.0, 1.0, (2,), float32)
gear: Discrete(3)
```
)md");
}

TEST(AgentValidationPage, Invalid) {
    const AgentFolder agent(k_controller);
    auto report = started(agent.path(), 50);
    report.is_success = false;
    report.is_run = true;
    // The second issue's first line becomes the item, and the rest goes in an indented text block.
    report.issues = {"The agent has no act() method",
                     "act() raised\nTraceback (most recent call last):\n  File \"agent.py\", line 9, in act\n"
                     "ValueError: bad shape\n"};
    report.action_space = box_space();

    EXPECT_EQ(report.to_markdown(), R"md(# Agent validation report

| | |
|---|---|
| Result | ❌ Invalid |
| Runtime | Failed against the mock sim (of 50 steps) |
| Agent | `)md" + agent.path() + R"md(` |
| Type | agent-controller |
)md" + environment_rows() + R"md(
## Issues

- ❌  The agent has no act() method
- ❌  act() raised

  ```text
  Traceback (most recent call last):
    File "agent.py", line 9, in act
  ValueError: bad shape
  ```

## Mock sim

### Action space

```text
Box(0.0, 1.0, (1,), float32)
```
)md");
}

TEST(AgentValidationPage, CouldNotValidate) {
    auto report = started("/home/dev/agents/pilot", 20);
    // An error gives Could not validate and its own fenced Error section.
    report.error = "Could not mock the project's sim: the project has no sim";

    EXPECT_EQ(report.to_markdown(), R"md(# Agent validation report

| | |
|---|---|
| Result | ❌ Could not validate |
| Runtime | Not run |
| Agent | `/home/dev/agents/pilot` |
| Type | unknown |
)md" + environment_rows() + R"md(
## Error

```text
Could not mock the project's sim: the project has no sim
```
)md");
}

TEST(AgentValidationPage, Valid) {
    const AgentFolder agent(k_controller);
    auto report = started(agent.path(), 50);
    report.is_success = true;
    report.is_run = true;
    report.sensor_space = dict_space();
    report.action_space = box_space();

    // Success after a run shows the step count, then the sensor space followed by the action
    // space.
    EXPECT_EQ(report.to_markdown(), R"md(# Agent validation report

| | |
|---|---|
| Result | ✅ Valid |
| Runtime | 50 steps against the mock sim |
| Agent | `)md" + agent.path() + R"md(` |
| Type | agent-controller |
)md" + environment_rows() + R"md(
## Mock sim

### Sensor space

```text
x: Box(-1.0, 1.0, (2,), float32)
gear: Discrete(3)
```

### Action space

```text
Box(0.0, 1.0, (1,), float32)
```
)md");
}

// ---------------------------------------------------------------- derived values

TEST(AgentValidationRuntime, SummaryCases) {
    struct Case {
        std::optional<std::string> skipped;
        bool is_run;
        std::optional<bool> is_success;
        const char* summary;
    };
    // The skip reason wins over everything, as the first case shows. A run with success gives the
    // step count. A run without success, whether false or unset, is Failed. A run that did not
    // happen reads "Not run", with the static-check note only when success is false.
    const Case cases[] = {
        {"it runs agent-teacher and agent-controller only", true, true,
         "Skipped, it runs agent-teacher and agent-controller only"},
        {std::nullopt, true, true, "7 steps against the mock sim"},
        {std::nullopt, true, false, "Failed against the mock sim (of 7 steps)"},
        {std::nullopt, true, std::nullopt, "Failed against the mock sim (of 7 steps)"},
        {std::nullopt, false, false, "Not run, the agent fails the static checks"},
        {std::nullopt, false, true, "Not run"},
        {std::nullopt, false, std::nullopt, "Not run"},
    };
    for (const auto& c : cases) {
        auto report = started("/a", 7);
        report.skipped = c.skipped;
        report.is_run = c.is_run;
        report.is_success = c.is_success;
        EXPECT_EQ(report.runtime_summary(), c.summary);
    }
}

TEST(AgentValidationStatus, SameWordsAsTheSimReport) {
    auto report = started("/a");
    // With neither an error nor a result, the run counts as interrupted.
    EXPECT_EQ(report.status(), "⏹️ Interrupted");
    report.error = "boom";
    EXPECT_EQ(report.status(), "❌ Could not validate");
    // A set result outranks the error still held, giving Valid and then Invalid.
    report.is_success = true;
    EXPECT_EQ(report.status(), "✅ Valid");
    report.is_success = false;
    EXPECT_EQ(report.status(), "❌ Invalid");
}

TEST(AgentValidationType, AnyFailedLookupShowsUnknown) {
    struct Case {
        const char* pyproject;  // nullptr: no file
        std::optional<std::string> type;
        const char* row;
    };
    // A missing file, broken TOML, no [tool.tarvo] table, or a non-string type all give no type.
    // An empty string is returned as is, yet still prints as unknown.
    const Case cases[] = {
        {k_controller, "agent-controller", "| Type | agent-controller |"},
        {nullptr, std::nullopt, "| Type | unknown |"},
        {"[tool.tarvo\ntype = ", std::nullopt, "| Type | unknown |"},
        {"[project]\nname = \"x\"\n", std::nullopt, "| Type | unknown |"},
        {"[tool.tarvo]\ntype = 3\n", std::nullopt, "| Type | unknown |"},
        {"[tool.tarvo]\ntype = \"\"\n", "", "| Type | unknown |"},
    };
    for (const auto& c : cases) {
        tarvo_test::TempDir dir;
        if (c.pyproject != nullptr) std::ofstream(dir.path() / "pyproject.toml") << c.pyproject;
        const auto report = started(dir.path().string());
        EXPECT_EQ(report._type(), c.type) << (c.pyproject ? c.pyproject : "none");
        EXPECT_NE(report.to_markdown().find(c.row), std::string::npos) << (c.pyproject ? c.pyproject : "none");
    }
}

// ---------------------------------------------------------------- Markdown helpers

TEST(AgentIssue, MessageLineThenIndentedTrace) {
    struct Case {
        std::string issue;
        std::string item;
    };
    // Whitespace-only trailing lines are dropped. A leading newline gives an empty message line.
    // Trace lines keep their own indent under two more spaces. After a CRLF, only the message line
    // keeps its "\r". A trace holding three backticks gets a four-backtick fence.
    const Case cases[] = {
        {"plain", "- ❌  plain"},
        {"blank after\n  \n\t", "- ❌  blank after"},
        {"", "- ❌  "},
        {"\ndetail", "- ❌  \n\n  ```text\n  detail\n  ```"},
        {"boom\n  at a\n\n  at b\n", "- ❌  boom\n\n  ```text\n    at a\n  \n    at b\n  ```"},
        {"crlf\r\nrest\r\nmore", "- ❌  crlf\r\n\n  ```text\n  rest\n  more\n  ```"},
        {"ticks\n```x```", "- ❌  ticks\n\n  ````text\n  ```x```\n  ````"},
    };
    for (const auto& c : cases) EXPECT_EQ(_issue(c.issue), c.item) << c.issue;
}

TEST(AgentSpace, SubSpacesByKeyElseRepresentation) {
    EXPECT_EQ(_describe_space(dict_space()), "x: Box(-1.0, 1.0, (2,), float32)\ngear: Discrete(3)");
    EXPECT_EQ(_describe_space(box_space()), "Box(0.0, 1.0, (1,), float32)");
    // An empty key list prints the second text, "Dict({})", not an empty string.
    EXPECT_EQ(_describe_space({"Dict()", "Dict({})", std::vector<std::pair<std::string, std::string>>{}}), "Dict({})");
}

}  // namespace
