// The toolkit on a real terminal: a driver program runs one question on a
// pseudo-terminal and the test types keys into it, as a user would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drivers/listing_tables.hpp"
#include "support/pty.hpp"
#include "support/screen.hpp"
#include "support/temp_dir.hpp"
#include "utf8/utf8.hpp"

namespace {

using tarvo_test::PtySession;

constexpr std::string_view k_down = "\x1b[B", k_up = "\x1b[A", k_right = "\x1b[C", k_left = "\x1b[D";

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string screen_of(const PtySession& session) {
    tarvo_test::Screen screen(80, 24);
    screen.feed(session.output());
    return screen.text();
}

struct Driven {
    PtySession session;
    explicit Driven(const char* scenario) : session({TARVO_TERM_DRIVER, scenario}) {}

    // Types `keys` once the driver shows `ready`.
    void answer(std::string_view ready, std::string_view keys) {
        ASSERT_TRUE(session.wait_for(ready)) << "never saw '" << ready << "' in:\n" << session.output();
        session.type(keys);
    }
};

TEST(OnATerminal, AMenuIsAnsweredWithArrowKeys) {
    Driven d("menu");
    d.answer("Enter choose", std::string(k_down) + std::string(k_down) + std::string(k_up) + "\r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select a Agent Type: [t] teacher\nRESULT 1 MODES restored\n");
}

TEST(OnATerminal, AMenuIsAnsweredWithAShortcut) {
    Driven d("menu");
    d.answer("Enter choose", "t");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select a Agent Type: [t] teacher\nRESULT 1 MODES restored\n");
}

TEST(OnATerminal, EscapeLeavesAMenuWithoutAChoice) {
    Driven d("menu");
    d.answer("Enter choose", "\x1b");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select a Agent Type: (no choice)\nRESULT none MODES restored\n");
}

// Ctrl-C means the interrupt at a typed prompt, in menus and in the grid alike.
TEST(OnATerminal, CtrlCInterruptsAtAPromptAMenuOrTheGrid) {
    struct Case {
        const char* scenario;
        std::string_view ready;
        std::string screen;
    };
    const Case cases[] = {
        {"ask", "[sensors]: ", "Dataset name [sensors]: ^C\nINTERRUPTED MODES restored\n"},
        {"menu", "Enter choose", "Select a Agent Type: ^C\nINTERRUPTED MODES restored\n"},
        {"roles", "↑/↓ row", "Choose a role for each column: ^C\nINTERRUPTED MODES restored\n"},
        {"many", "Space tick", "Select the sims to assign: ^C\nINTERRUPTED MODES restored\n"},
    };
    for (const Case& c : cases) {
        for (const int columns : {40, 80}) {
            PtySession session({TARVO_TERM_DRIVER, c.scenario}, columns);
            ASSERT_TRUE(session.wait_for(c.ready)) << session.output();
            session.type("\x03");
            EXPECT_EQ(session.wait_exit(), 130) << c.scenario << "\n" << session.output();
            tarvo_test::Screen screen(columns, 24);
            screen.feed(session.output());
            EXPECT_EQ(screen.text(), c.screen) << c.scenario << " at " << columns;
            EXPECT_TRUE(screen.cursor_visible());
        }
    }
}

TEST(OnATerminal, TheRolesGridTakesAllRowsAtOnce) {
    Driven d("roles");
    // speed: None -> Sensor; time: None -> Datetime (left from the first wraps to the last).
    d.answer("Enter confirm all",
             std::string(k_right) + std::string(k_down) + std::string(k_down) + std::string(k_left) + "\r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session),
              "Choose a role for each column:\n"
              "  speed  Sensor\n"
              "  mode   Replica\n"
              "  time   Datetime\n"
              "RESULT mode=Replica;speed=Sensor;time=Datetime; MODES restored\n");
}

TEST(OnATerminal, LeavingAPickerAborts) {
    Driven d("roles");
    d.answer("Enter confirm all", "\x1b");
    EXPECT_EQ(d.session.wait_exit(), 1) << d.session.output();
    EXPECT_NE(screen_of(d.session).find("ABORTED MODES restored"), std::string::npos) << screen_of(d.session);
}

TEST(OnATerminal, SeveralChoicesAreTickedWithSpace) {
    Driven d("many");
    d.answer("Space tick", std::string(" ") + std::string(k_down) + std::string(k_down) + " \r");
    EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
    EXPECT_EQ(screen_of(d.session), "Select the sims to assign: a, c\nRESULT a;c; MODES restored\n");
}

TEST(OnATerminal, AConfirmationReadsATypedLine) {
    for (const auto& [typed, result] : {std::pair{"y\r", "RESULT yes"}, std::pair{"\r", "RESULT no"}}) {
        Driven d("confirm");
        d.answer("[y/N]: ", typed);
        EXPECT_EQ(d.session.wait_exit(), 0) << d.session.output();
        EXPECT_EQ(screen_of(d.session), std::string("Remove staged dataset 'x'? [y/N]:") +
                                            (typed[0] == 'y' ? " y" : "") + "\n" + result + "\n");
    }
}

TEST(OnATerminal, AStopSignalAtAMenuRestoresTheTerminalLikeCtrlC) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        Driven d("menu");
        ASSERT_TRUE(d.session.wait_for("Enter choose")) << d.session.output();
        d.session.signal(signal);
        EXPECT_EQ(d.session.wait_exit(), 128 + signal) << strsignal(signal) << "\n" << d.session.output();
        tarvo_test::Screen screen(80, 24);
        screen.feed(d.session.output());
        EXPECT_NE(screen.text().find("INTERRUPTED MODES restored"), std::string::npos) << strsignal(signal) << "\n"
                                                                                       << screen.text();
        EXPECT_TRUE(screen.cursor_visible()) << strsignal(signal);
    }
}

// With standard output sent to a file and the keys typed on the terminal, the question, its
// answer and any refusal are shown on the terminal; the file gets only what the program printed.
TEST(OnATerminal, QuestionsStayOnTheTerminalWhenOutputGoesToAFile) {
    struct Case {
        const char* scenario;
        std::vector<std::pair<std::string_view, std::string>> steps;  // what to wait for, what to type then
        std::string screen;
        std::string file;
    };
    const Case cases[] = {
        {"ask", {{"[sensors]: ", "temps\r"}}, "Dataset name [sensors]: temps\n", "RESULT temps\n"},
        {"confirm",
         {{"[y/N]: ", "maybe\r"}, {"Answer y or n.", ""}, {"[y/N]: ", "y\r"}},
         "Remove staged dataset 'x'? [y/N]: maybe\nAnswer y or n.\nRemove staged dataset 'x'? [y/N]: y\n",
         "RESULT yes\n"},
        {"menu", {{"Enter choose", "t"}}, "Select a Agent Type: [t] teacher\n", "RESULT 1 MODES restored\n"},
        {"roles",
         {{"↑/↓ row", std::string(k_right) + "\r"}},
         "Choose a role for each column:\n  speed  Sensor\n  mode   Replica\n  time   None (ignore)\n",
         "RESULT mode=Replica;speed=Sensor;time=None (ignore); MODES restored\n"},
    };
    for (const Case& c : cases) {
        for (const int columns : {40, 80}) {
            const tarvo_test::TempDir dir;
            const auto file = dir.path() / "out.txt";
            PtySession session({TARVO_TERM_DRIVER, c.scenario, file.string()}, columns);
            // Each step waits for its text after the last one's, so keys are never typed before the question.
            std::size_t from = 0;
            for (const auto& [ready, keys] : c.steps) {
                ASSERT_TRUE(session.wait_for(ready, from)) << c.scenario << "\n" << session.output();
                from = session.output().find(ready, from) + ready.size();
                session.type(keys);
            }
            EXPECT_EQ(session.wait_exit(), 0) << c.scenario << "\n" << session.output();
            tarvo_test::Screen screen(columns, 24);
            screen.feed(session.output());
            EXPECT_EQ(screen.text(), c.screen) << c.scenario << " at " << columns;
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file) << c.scenario;
        }
    }
}

// The terminal shows "^C" where Ctrl-C was typed; what the run prints last starts on a line of its own.
TEST(OnATerminal, CtrlCDuringAWaitEndsTheLineOfItsEcho) {
    PtySession session({TARVO_TERM_DRIVER, "wait"});
    ASSERT_TRUE(session.wait_for("waiting")) << session.output();
    session.type("\x03");
    EXPECT_EQ(session.wait_exit(), 130) << session.output();
    EXPECT_EQ(screen_of(session), "waiting\n^C\nINTERRUPTED MODES restored\n");
}

// An upload to a node that takes its time shows one row while it runs (at any width, never
// wrapped), and nothing of it is left once it is done.
TEST(OnATerminal, AnUploadShowsItsProgressAndLeavesNothing) {
    for (const int columns : {40, 80}) {
        PtySession session({TARVO_TERM_DRIVER, "upload"}, columns);
        ASSERT_TRUE(session.wait_for("100%")) << session.output();
        tarvo_test::Screen during(columns, 24);
        during.feed(session.output());
        const std::vector<std::string> shown = during.lines();
        ASSERT_EQ(shown.size(), 1u) << during.text();
        EXPECT_THAT(shown[0], testing::HasSubstr("Upload")) << columns;
        EXPECT_THAT(shown[0], testing::HasSubstr("100%")) << columns;
        EXPECT_THAT(shown[0], testing::MatchesRegex(".*[0-9.]+ kB / [0-9.]+ kB.*")) << columns;
        EXPECT_FALSE(during.cursor_visible());

        EXPECT_EQ(session.wait_exit(), 0) << session.output();
        tarvo_test::Screen after(columns, 24);
        after.feed(session.output());
        EXPECT_EQ(after.text(), "RESULT 100000\n") << columns;
        EXPECT_TRUE(after.cursor_visible());
    }
}

TEST(OnATerminal, ASpinnerLeavesNothingOnTheScreen) {
    for (const int columns : {80, 40}) {
        PtySession session({TARVO_TERM_DRIVER, "spinner"}, columns, 20);
        EXPECT_EQ(session.wait_exit(), 0) << session.output();
        EXPECT_NE(session.output().find("working on it"), std::string::npos);  // it was shown
        EXPECT_NE(session.output().find("still working"), std::string::npos);
        tarvo_test::Screen screen(columns, 20);
        screen.feed(session.output());
        EXPECT_EQ(screen.text(), "a warning\nthe supplier's own line\ndone\n") << columns;
        EXPECT_TRUE(screen.cursor_visible());
    }
}

// The lines a program wrote, as plain text: a screen wide enough never to wrap them.
std::vector<std::string> written_lines(const std::string& output) {
    tarvo_test::Screen wide(1000, 1000);
    wide.feed(output);
    return wide.lines();
}

// Each column's header as its lines read one after another, without blanks: a header wrapped between its words or
// broken inside one reads whole again. The header is what stands between the frame's top and the rule under it.
std::vector<std::string> header_cells(const std::vector<std::string>& lines) {
    std::vector<std::string> cells;
    for (const std::string& line : lines) {
        if (line.starts_with("┏")) continue;
        if (line.starts_with("┡")) break;
        std::size_t column = 0;
        for (std::size_t at = line.find("┃"); at != std::string::npos;) {
            const std::size_t next = line.find("┃", at + 1);
            if (next == std::string::npos) break;
            if (cells.size() <= column) cells.emplace_back();
            for (const char c : line.substr(at + std::strlen("┃"), next - at - std::strlen("┃")))
                if (c != ' ') cells[column] += c;
            ++column;
            at = next;
        }
    }
    return cells;
}

int widest(const std::vector<std::string>& lines) {
    int width = 0;
    for (const std::string& line : lines) width = std::max(width, utf8::display_width(line));
    return width;
}

// What a program that draws every listing wrote for each, by the listing's name: the bytes after its marker line
// up to the next listing's.
std::map<std::string, std::string> listing_outputs(const std::string& output) {
    std::map<std::string, std::string> outputs;
    const std::vector<tarvo_test::Listing>& all = tarvo_test::listings();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string marker = tarvo_test::listing_marker(all[i].name);
        std::size_t start = output.find(marker);
        if (start == std::string::npos) continue;
        start = output.find('\n', start);
        const std::size_t end =
            i + 1 < all.size() ? output.find(tarvo_test::listing_marker(all[i + 1].name), start) : std::string::npos;
        outputs[all[i].name] = output.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    }
    return outputs;
}

// A listing on a terminal is one table with its header once, drawn as the table lays itself out for the window:
// inside the window, every id whole on one row; or, where that takes clearly fewer of the window's rows, as piped
// output draws it, at its natural width, one line a row, and the terminal wraps its lines: each value is whole on
// one line of the table, and found whole again by joining the screen's rows, whether the terminal reflows its
// lines or keeps its rows. Every listing is drawn by one program a window, so a few windows cover them all.
TEST(OnATerminal, AListingIsOneTableWithItsValuesWholeAtAnyWidth) {
    const tarvo_test::TempDir dir;
    const auto piped_file = dir.path() / "piped.txt";
    PtySession piped({TARVO_TERM_DRIVER, "listings", piped_file.string()});
    ASSERT_EQ(piped.wait_exit(), 0) << piped.output();
    std::ifstream in(piped_file);
    const std::map<std::string, std::string> piped_outputs =
        listing_outputs(std::string(std::istreambuf_iterator<char>(in), {}));

    for (const int columns : {200, 120, 80, 40}) {
        PtySession session({TARVO_TERM_DRIVER, "listings"}, columns, 50);
        ASSERT_EQ(session.wait_exit(), 0) << session.output();
        const std::map<std::string, std::string> outputs = listing_outputs(session.output());
        for (const tarvo_test::Listing& listing : tarvo_test::listings()) {
            const std::string at = listing.name + " at " + std::to_string(columns) + "\n";
            ASSERT_TRUE(outputs.contains(listing.name) && piped_outputs.contains(listing.name)) << at;
            const std::string& output = outputs.at(listing.name);
            const std::vector<std::string> natural = written_lines(piped_outputs.at(listing.name));
            const std::vector<std::string> lines = written_lines(output);
            std::string table;
            for (const std::string& line : lines) table += line + "\n";

            EXPECT_EQ(
                std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("┏"); }), 1)
                << at << table;
            EXPECT_EQ(header_cells(lines), listing.headers) << at << table;
            for (const std::string& value : listing.whole)
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(value) != std::string::npos; }))
                    << value << " is not whole on one line in " << at << table;
            EXPECT_EQ(table.find("…"), std::string::npos) << at << table;
            std::vector<std::string> laid_out;
            for (const term::Text& line : listing.table().render(columns)) laid_out.push_back(line.plain_text());
            EXPECT_EQ(lines, laid_out) << at << table;
            const bool fits = widest(lines) <= columns;
            if (!fits || widest(natural) <= columns) {
                EXPECT_EQ(lines, natural) << at << table;
            }

            for (const auto on_resize : {tarvo_test::OnResize::reflow, tarvo_test::OnResize::keep_rows}) {
                tarvo_test::Screen screen(columns, 50, on_resize);
                screen.feed(output);
                const std::vector<std::string> rows = screen.lines();
                if (fits) {
                    EXPECT_EQ(rows, lines) << at << screen.text();
                    continue;
                }
                std::string joined;
                for (const std::string& row : rows) joined += row;
                for (const std::string& value : listing.whole)
                    EXPECT_THAT(joined, testing::HasSubstr(value)) << at << screen.text();
            }
        }
    }
}

// A program on a terminal whose window is resized while it runs; the screen follows what the terminal shows.
struct Resized {
    PtySession session;
    tarvo_test::Screen screen;
    std::size_t fed = 0;

    Resized(const char* scenario, int columns, int rows, tarvo_test::OnResize on_resize = tarvo_test::OnResize::reflow)
        : session({TARVO_TERM_DRIVER, scenario}, columns, rows), screen(columns, rows, on_resize) {}

    void feed() {
        screen.feed(std::string_view(session.output()).substr(fed));
        fed = session.output().size();
    }
    // Resizes the window once `ready` shows, then waits for `redrawn` to be written after it.
    void resize_after(std::string_view ready, int columns, int rows, std::string_view redrawn) {
        ASSERT_TRUE(session.wait_for(ready)) << session.output();
        feed();
        session.resize(columns, rows);
        screen.resize(columns, rows);
        ASSERT_TRUE(session.wait_for(redrawn, fed)) << session.output().substr(fed);
        feed();
    }
    // Holds the driver's drawing, so no frame is on its way; the next key typed lets it go on.
    void hold() {
        session.type("h");
        ASSERT_TRUE(session.wait_for(k_held, fed)) << session.output().substr(fed);
        feed();
    }
    static constexpr std::string_view k_held = "\x1b[0;7;0m";
};

// The rows a terminal of `columns` shows for plain `lines`, wrapping them as terminals do.
std::vector<std::string> rows_shown(const std::vector<std::string>& lines, int columns) {
    tarvo_test::Screen screen(columns, 20);
    for (const std::string& line : lines) screen.feed(line + "\n");
    return screen.lines();
}

const char* const k_lines_above = "Name [sensors]: sensors\nLocation [./]: ./agents\n";

struct LiveDisplay {
    const char* scenario;
    bool ticks;              // draws on its own, else only on a key or a resize
    std::string_view drawn;  // text of a frame, from its last row
    std::size_t rows;
    std::string_view kept;                // what each of its rows shows at any width
    std::string_view answer;              // typed to end it
    std::vector<std::string> last_lines;  // how the lines it leaves begin
    int hints_wrap_below = 0;             // narrower than this, its key hints take one row more
};

// Resizes the window from `from` to `to` columns while `d` is drawn below two printed lines, which must
// stay as they are during and after.
void resize_during(const LiveDisplay& d, int from, int to, tarvo_test::OnResize on_resize) {
    const std::string label = std::string(d.scenario) + " " + std::to_string(from) + "→" + std::to_string(to) +
                              (on_resize == tarvo_test::OnResize::reflow ? " reflowing" : " keeping rows");
    Resized r(d.scenario, from, 20, on_resize);
    ASSERT_TRUE(r.session.wait_for(d.drawn)) << label << "\n" << r.session.output();
    if (d.ticks) {
        r.hold();
        r.session.resize(to, 20);
        r.screen.resize(to, 20);
        r.session.type("r");
        ASSERT_TRUE(r.session.wait_for(d.drawn, r.fed)) << label << "\n" << r.session.output();
        r.hold();  // that frame is whole
    } else {
        r.resize_after(d.drawn, to, 20, d.drawn);
    }
    const std::vector<std::string> during = r.screen.lines();
    ASSERT_EQ(during.size(), 2 + d.rows + (to < d.hints_wrap_below ? 1 : 0)) << label << "\n" << r.screen.text();
    EXPECT_EQ(during[0] + "\n" + during[1] + "\n", k_lines_above) << label << "\n" << r.screen.text();
    for (std::size_t i = 2; i < during.size(); ++i) EXPECT_THAT(during[i], testing::HasSubstr(d.kept)) << label;

    r.session.type(d.answer);
    EXPECT_EQ(r.session.wait_exit(), 0) << label << "\n" << r.session.output();
    r.feed();
    const std::vector<std::string> after = r.screen.lines();
    const std::vector<std::string> last = rows_shown(d.last_lines, to);
    ASSERT_EQ(after.size(), 2 + last.size()) << label << "\n" << r.screen.text();
    EXPECT_EQ(after[0] + "\n" + after[1] + "\n", k_lines_above) << label;
    for (std::size_t i = 0; i < last.size(); ++i)
        EXPECT_THAT(after[2 + i], testing::StartsWith(last[i])) << label << "\n" << r.screen.text();
    EXPECT_TRUE(r.screen.cursor_visible()) << label;
}

// A window narrowed or widened while a menu, a spinner or progress rows are drawn: the display is drawn
// again at the new width and erases only its own rows, whether the terminal rewraps its lines or keeps
// its rows as they are.
TEST(OnATerminal, ALiveDisplayKeepsTheLinesAboveItWhenTheWindowChanges) {
    const LiveDisplay displays[] = {
        {"menu-below", false, "Esc leave", 4, "", "t", {"Select a Agent Type: [t] teacher", "RESULT 1"}, 36},
        {"spinner-below", true, "uploading", 1, "", "x", {"done"}},
        {"pulls-below", true, "redis", 3, " 42%", "x", {"✓ ddm-compute", "✓ ddm-base", "✓ redis", "done"}},
        {"transfer-below", true, "200.0 MB", 1, " 42%  84.0 MB / 200.0 MB", "x", {"done"}},
    };
    const std::pair<int, int> resizes[] = {{80, 30}, {80, 40}, {200, 80}, {40, 80}, {80, 200}};
    for (const auto on_resize : {tarvo_test::OnResize::reflow, tarvo_test::OnResize::keep_rows})
        for (const LiveDisplay& d : displays)
            for (const auto& [from, to] : resizes) resize_during(d, from, to, on_resize);
}

// Ctrl-C during a spinner that fills its row: the spinner is gone before the run's last words.
TEST(OnATerminal, CtrlCDuringAWideSpinnerLeavesNoFrameBehind) {
    for (const int columns : {40, 80, 200}) {
        PtySession session({TARVO_TERM_DRIVER, "wide-spinner"}, columns, 20);
        ASSERT_TRUE(session.wait_for("uploading")) << session.output();
        session.type("\x03");
        EXPECT_EQ(session.wait_exit(), 130) << session.output();
        tarvo_test::Screen screen(columns, 20);
        screen.feed(session.output());
        EXPECT_EQ(screen.text(), "waiting\nINTERRUPTED MODES restored\n") << columns;
        EXPECT_TRUE(screen.cursor_visible()) << columns;
    }
}

TEST(OnATerminal, AResizedSpinnerIsDrawnAtTheNewWidthWithoutStaleCopies) {
    Resized r("long-spinner", 80, 20);
    ASSERT_TRUE(r.session.wait_for("at 4.1 MB/s")) << r.session.output();
    // Held, so that no frame drawn at the old width is still on its way when the window changes.
    r.session.type("h");
    r.resize_after("\x1b[0;7;0m", 40, 20, "");
    r.session.type("r");
    ASSERT_TRUE(r.session.wait_for("…", r.fed)) << r.session.output().substr(r.fed);
    r.feed();
    const std::vector<std::string> lines = r.screen.lines();
    ASSERT_EQ(lines.size(), 1u) << r.screen.text();
    EXPECT_NE(lines[0].find(" uploading sensors.csv to the comp"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "…") << lines[0];
    r.session.type("x");
    EXPECT_EQ(r.session.wait_exit(), 0) << r.session.output();
    r.feed();
    EXPECT_EQ(r.screen.text(), "done\n");
    EXPECT_TRUE(r.screen.cursor_visible());
}

TEST(OnATerminal, TheRolesGridShowsEveryChosenRoleAtAnyWidth) {
    const std::pair<int, const char*> cases[] = {
        {80, "RESULT mode=Replica;speed=Sensor;time=Datetime; MODES restored\n"},
        {40, "RESULT\nmode=Replica;speed=Sensor;time=Datetime;\nMODES restored\n"},
    };
    for (const auto& [columns, result] : cases) {
        Resized r("roles", columns, 20);
        ASSERT_TRUE(r.session.wait_for("Enter confirm")) << r.session.output();
        r.feed();
        const std::string shown = r.screen.text();
        for (const char* name : {"speed", "mode", "time"}) EXPECT_NE(shown.find(name), std::string::npos) << shown;
        EXPECT_NE(shown.find("● Replica"), std::string::npos) << shown;
        EXPECT_EQ(occurrences(shown, "● None (ignore)"), 2u) << shown;  // speed and time
        r.session.type(std::string(k_right) + std::string(k_down) + std::string(k_down) + std::string(k_left) + "\r");
        EXPECT_EQ(r.session.wait_exit(), 0) << r.session.output();
        r.feed();
        EXPECT_EQ(r.screen.text(),
                  "Choose a role for each column:\n"
                  "  speed  Sensor\n"
                  "  mode   Replica\n"
                  "  time   Datetime\n" +
                      std::string(result))
            << columns;
    }
}

TEST(OnATerminal, AResizedRolesGridIsDrawnAgainAtTheNewWidth) {
    Resized r("roles", 80, 20);
    r.resize_after("Enter confirm all", 40, 20, "Enter confirm");
    // Each row's choices go under its name; nothing drawn at the old width is left.
    EXPECT_EQ(r.screen.text(),
              "Choose a role for each column:\n"
              "❯ speed\n"
              "      ● None (ignore)  ○ Sensor\n"
              "      ○ Replica  ○ Action  ○ Datetime\n"
              "  mode\n"
              "      ○ None (ignore)  ○ Sensor\n"
              "      ● Replica  ○ Action  ○ Datetime\n"
              "  time\n"
              "      ● None (ignore)  ○ Sensor\n"
              "      ○ Replica  ○ Action  ○ Datetime\n"
              "↑/↓ row · ←/→ choice\n"
              "Enter confirm all · Esc leave\n");
    r.session.type(std::string(k_down) + std::string(k_right) + "\r");
    EXPECT_EQ(r.session.wait_exit(), 0) << r.session.output();
    r.feed();
    EXPECT_EQ(r.screen.text(),
              "Choose a role for each column:\n"
              "  speed  None (ignore)\n"
              "  mode   Action\n"
              "  time   None (ignore)\n"
              "RESULT mode=Action;speed=None\n(ignore);time=None (ignore); MODES\nrestored\n");
}

}  // namespace
