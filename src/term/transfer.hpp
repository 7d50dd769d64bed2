#pragma once

// One upload or download shown while it runs: a spinner, what moves, a bar,
// the share done, the bytes and the rate, on one line laid out at the width
// of each draw. It is erased when it ends, and without a terminal it shows
// nothing at all, so piped output stays the same.

#include <cstdint>
#include <memory>
#include <string>

#include "term/console.hpp"
#include "term/live.hpp"
#include "term/terminal.hpp"
#include "term/text.hpp"

namespace term {

class TransferRow final : public LiveDisplay {
public:
    // `description` is plain text ("Uploading sensors.csv").
    TransferRow(const Console& console, const std::string& description);
    ~TransferRow() override;
    TransferRow(const TransferRow&) = delete;
    TransferRow& operator=(const TransferRow&) = delete;

    // `done` bytes of `total` (0 when unknown) have moved, at `rate` bytes per second on
    // average. The first update puts the row on a terminal's screen.
    void update(std::uint64_t done, std::uint64_t total, double rate);

    // The row as it would be drawn now on `width` cells.
    Text line(int width);

    std::string erase() override;
    std::string draw() override;

private:
    Text line_locked(int width) const;

    Terminal& m_terminal;
    std::string m_description;
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
    double m_rate = 0;
    std::size_t m_frame = 0;
    bool m_shown = false;
    bool m_on_screen = false;
    LiveDisplay* m_previous = nullptr;
    std::unique_ptr<Ticker> m_ticker;
};

}  // namespace term
