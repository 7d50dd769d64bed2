/*
 * Lists this process's children by scanning /proc for entries whose parent field is this pid.
 * ReapsNewChildren takes that list at construction and again at destruction, and kills and reaps
 * only the children that appear in between.
 */
#include "support/own_children.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvo_test {

std::vector<pid_t> own_children() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold blanks, so read after its ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Only entries whose stat file yields a line get here; a child's /proc entry is named by
        // its pid, so the name gives the pid.
        if (parent == ::getpid()) found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

ReapsNewChildren::ReapsNewChildren() : m_before(own_children()) {}

ReapsNewChildren::~ReapsNewChildren() {
    for (const pid_t child : own_children()) {
        // A child that was already there at construction is left running, so a test's earlier
        // children are not touched.
        if (std::find(m_before.begin(), m_before.end(), child) != m_before.end()) continue;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

}  // namespace tarvo_test
