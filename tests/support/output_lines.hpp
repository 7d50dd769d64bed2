#pragma once

// The lines a child's output reader hands over from its own thread, kept for
// the test, which waits for those it needs as they come rather than for a
// fixed time.
//
//   tarvo_test::OutputLines out;
//   auto process = server::make_in_process(project, host, port, settings, out.sink());
//   const std::vector<std::string> first = out.await(1);

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_test {

class OutputLines {
public:
    // What the reader calls with each line; it must not outlive this object.
    std::function<void(std::string_view)> sink();
    // The lines handed over so far.
    std::vector<std::string> lines() const;
    // The lines once `count` have come; what came, should a minute pass first.
    std::vector<std::string> await(std::size_t count) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_came;
    std::vector<std::string> m_lines;
};

// The address at the end of the first line a sim prints ("Reference sim
// serving on 127.0.0.1:N"), once it has come; empty when none came. A sim
// started on port 0 binds a free port itself and says which: a port picked
// for it beforehand, and given up, another program may take first.
std::string served_address(const OutputLines& out);

}  // namespace tarvo_test
