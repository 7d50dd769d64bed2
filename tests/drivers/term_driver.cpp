// Runs one toolkit question or display on the real terminal it is started on,
// then says how it ended; the pseudo-terminal tests drive it with keys.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "drivers/listing_tables.hpp"
#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/compute_node/fake_compute_node.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_cli/platform/interactive.hpp"
#include "tarvo_cli/platform/stage_client.hpp"
#include "term/console.hpp"
#include "term/input.hpp"
#include "term/menu.hpp"
#include "term/progress.hpp"
#include "term/prompt.hpp"
#include "term/status.hpp"
#include "term/table.hpp"
#include "term/transfer.hpp"

namespace {

namespace interactive = tarvo_cli::platform::interactive;

// Whether the terminal is back in its line mode after a question.
std::string modes() {
    termios state{};
    tcgetattr(STDIN_FILENO, &state);
    const bool line_mode = (state.c_lflag & ICANON) && (state.c_lflag & ECHO) && (state.c_lflag & ISIG);
    return line_mode ? "restored" : "raw";
}

void pause_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// Lines a command printed before its live display; the display must never erase them.
void print_lines_above(const term::Console& console) {
    console.print("Name [sensors]: sensors");
    console.print("Location [./]: ./agents");
}

// A spinner's text wider than any window the tests use, so the spinner takes the whole row.
const std::string k_long_status = [] {
    std::string text = "uploading sensors.csv to the compute node, 12.3 MB of 200 MB at 4.1 MB/s";
    while (text.size() < 240) text += ", still uploading";
    return text;
}();

// Keeps what is drawn on the screen until "x" is typed (keys are not echoed). "h" holds the terminal, so no
// frame is on its way while the test resizes the window, and says so with a sequence that shows nothing; the
// next key lets drawing go on.
void hold_until_x(const term::Console& console) {
    const term::RawMode raw(STDIN_FILENO);
    std::optional<std::unique_lock<std::mutex>> held;
    for (char key = 0; key != 'x';) {
        while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        if (held) {
            held.reset();
        } else if (key == 'h') {
            held.emplace(console.terminal().lock());
            console.terminal().write_bare_locked("\x1b[0;7;0m");
        }
    }
}

// Three image pulls under way, as compute connect shows them.
void pull_rows(const term::Console& console) {
    term::Progress progress(console);
    const std::size_t rows[] = {progress.add_row({.description = "ddm-compute"}),
                                progress.add_row({.description = "ddm-base   "}),
                                progress.add_row({.description = "redis      "})};
    for (const std::size_t row : rows)
        progress.update(row, {.completed = 0.42, .detail = " 42%  [dim]3/7 layers · 12.3 MB[/dim]"});
    progress.start();
    hold_until_x(console);
    for (const std::size_t row : rows)
        progress.update(row, {.completed = 1.0, .detail = "[green]pulled[/green]", .icon = "[green]✓[/green]"});
}

// A CSV sent to a fake node that holds its answer back, so the transfer's row is seen meanwhile.
std::string upload_to_a_slow_node() {
    const tarvo_test::TempDir home;
    const tarvo_test::ScopedEnv env{{"HOME", home.path().string()}};
    tarvo_fakes::FakeComputeNode node;
    node.start(0);
    node.delay("datasets.upload", std::chrono::milliseconds(2500));
    const auto path = home.path() / "sensors.csv";
    {
        std::ofstream csv(path);
        csv << "time,speed\n";
        for (int i = 0; i < 100000; ++i) csv << i << "," << i % 97 << "\n";
    }
    const auto answer = tarvo_cli::platform::stage_client::upload(node.url(), path, "sensors", false);
    return answer.value("row_count", pytext::ordered_json()).dump();
}

int run(const std::string& scenario) {
    const term::Console console;
    if (scenario == "listings") {
        for (const tarvo_test::Listing& listing : tarvo_test::listings()) {
            console.print(tarvo_test::listing_marker(listing.name), {.markup = false});
            console.print(listing.table());
        }
    } else if (scenario == "menu") {
        const auto chosen = term::select(console, {"[c] controller", "[t] teacher"}, {.title = "Select a Agent Type:"});
        console.print("RESULT " + (chosen ? std::to_string(*chosen) : std::string("none")) + " MODES " + modes());
    } else if (scenario == "roles") {
        const auto roles = interactive::select_field_roles({"speed", "mode", "time"},
                                                           {"None (ignore)", "Sensor", "Replica", "Action", "Datetime"},
                                                           {{"mode", "Replica"}}, {"Datetime"});
        std::string listed;
        for (const auto& [column, role] : roles) listed += column + "=" + role + ";";
        console.print("RESULT " + term::escape(listed) + " MODES " + modes(), {.markup = false});
    } else if (scenario == "many") {
        const auto chosen = interactive::select_many({"a", "b", "c"}, "Select the sims to assign:");
        std::string listed;
        for (const std::string& text : chosen) listed += text + ";";
        console.print("RESULT " + listed + " MODES " + modes());
    } else if (scenario == "confirm") {
        const bool yes = term::confirm(console, "Remove staged dataset 'x'?");
        console.print(std::string("RESULT ") + (yes ? "yes" : "no"));
    } else if (scenario == "ask") {
        const std::string name = term::ask_text(console, "Dataset name", "sensors");
        console.print("RESULT " + term::escape(name));
    } else if (scenario == "wait") {
        console.print("waiting");
        exits::interruptible_sleep(std::chrono::seconds(20));
    } else if (scenario == "upload") {
        const std::string rows = upload_to_a_slow_node();
        console.print("RESULT " + rows);
    } else if (scenario == "spinner") {
        {
            term::Status status(console, "working on it");
            pause_a_little();
            console.print("[yellow]a warning[/yellow]");
            status.update("still working");
            pause_a_little();
            status.stop();
            console.print("the supplier's own line");
            status.start();
            pause_a_little();
        }
        console.print("done");
    } else if (scenario == "long-spinner") {
        {
            const term::Status status(console,
                                      "uploading sensors.csv to the compute node, 12.3 MB of 200 MB at 4.1 MB/s");
            hold_until_x(console);
        }
        console.print("done");
    } else if (scenario == "menu-below") {
        print_lines_above(console);
        const auto chosen = term::select(console, {"[c] controller", "[t] teacher"}, {.title = "Select a Agent Type:"});
        console.print("RESULT " + (chosen ? std::to_string(*chosen) : std::string("none")));
    } else if (scenario == "spinner-below") {
        print_lines_above(console);
        {
            const term::Status status(console, k_long_status);
            hold_until_x(console);
        }
        console.print("done");
    } else if (scenario == "pulls-below") {
        print_lines_above(console);
        pull_rows(console);
        console.print("done");
    } else if (scenario == "transfer-below") {
        print_lines_above(console);
        {
            term::TransferRow row(console, "Uploading sensors.csv");
            row.update(84'000'000, 200'000'000, 4'100'000);
            hold_until_x(console);
        }
        console.print("done");
    } else if (scenario == "wide-spinner") {
        // Spins across the whole row until Ctrl-C.
        console.print("waiting");
        const term::Status status(console, k_long_status);
        exits::interruptible_sleep(std::chrono::seconds(20));
    } else {
        std::cerr << "unknown scenario " << scenario << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

// driver SCENARIO [FILE]: with a file, standard output goes there, as with `> FILE`.
int main(int argc, char** argv) {
    exits::install_interrupt_handler();
    term::install_resize_handler();
    if (argc != 2 && argc != 3) return 2;
    if (argc == 3) {
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 2;
        ::close(fd);
    }
    try {
        return run(argv[1]);
    } catch (const exits::Abort&) {
        std::cout << "ABORTED MODES " << modes() << std::endl;
        return 1;
    } catch (const exits::Interrupted&) {
        // As the root application ends an interrupted run.
        term::break_line_after_interrupt();
        std::cout << "INTERRUPTED MODES " << modes() << std::endl;
        return exits::interrupt_status();
    }
}
