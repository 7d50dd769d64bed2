#pragma once

// The child processes of the test process itself. Tests run one after another
// in one process as well as one each under ctest, so a child one test leaves
// behind would be counted by the next.

#include <sys/types.h>

#include <vector>

namespace tarvo_test {

// The processes this one started that are still there, reaped or not.
std::vector<pid_t> own_children();

// Kills and reaps, when it ends, each child this process started while it
// lived: for code under test that lets a child run on (a browser it opened).
class ReapsNewChildren {
public:
    ReapsNewChildren();
    ~ReapsNewChildren();
    ReapsNewChildren(const ReapsNewChildren&) = delete;
    ReapsNewChildren& operator=(const ReapsNewChildren&) = delete;

private:
    std::vector<pid_t> m_before;
};

}  // namespace tarvo_test
