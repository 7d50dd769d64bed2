#pragma once

// Live progress: one row per task (state icon or spinner, description, bar,
// detail), redrawn in place while worker threads update it. Without a
// terminal nothing is animated and the rows are printed once, when it stops.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/console.hpp"
#include "term/live.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"

namespace term {

struct ProgressOptions {
    int bar_width = 30;  // the widest; a row too wide for the window narrows its bar first
    std::string spinner_style = "cyan";
    std::string bar_style = "cyan";        // the completed part
    std::string finished_style = "green";  // the bar once completed reaches total
};

struct ProgressRow {
    std::string description;  // markup
    double total = 1.0;
    double completed = 0.0;
    std::string detail = {};  // markup after the bar
    std::string icon = {};    // markup shown in place of the spinner once set
};

// Changes to a row; absent fields stay as they are.
struct ProgressUpdate {
    std::optional<double> completed;
    std::optional<std::string> detail;
    std::optional<std::string> icon;
    std::optional<std::string> description;
};

class Progress final : public LiveDisplay {
public:
    explicit Progress(const Console& console, ProgressOptions options = {});
    ~Progress() override;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Adds a row and returns its id. Safe from any thread, as is update().
    std::size_t add_row(ProgressRow row);
    void update(std::size_t row, const ProgressUpdate& changes);

    // Starts drawing; stop() leaves the rows on the screen as last drawn (idempotent).
    void start();
    void stop();

    // The rows as they would be drawn now, at the console's layout width.
    std::vector<Text> lines();

    std::string erase() override;
    std::string draw() override;

private:
    // The rows laid out for `width` cells.
    std::vector<Text> lines_locked(int width) const;

    Terminal& m_terminal;
    ProgressOptions m_options;
    std::vector<ProgressRow> m_rows;
    std::size_t m_frame = 0;
    bool m_on_screen = false;
    bool m_started = false;
    bool m_stopped = false;
    LiveDisplay* m_previous = nullptr;
    std::unique_ptr<Ticker> m_ticker;
};

// A bar of `width` cells with `fraction` of them filled in `filled`, the rest dim.
Text progress_bar(double fraction, int width, const Style& filled);

// A byte count in decimal units: "0 bytes", "999 bytes", "1.5 kB", "12.3 MB".
std::string decimal_size(std::uint64_t bytes);

}  // namespace term
