#include "support/deep_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace tarvo_test {
namespace {

// Closes what it holds when it goes.
struct Fd {
    int value;
    explicit Fd(int fd) : value(fd) {
        if (fd < 0) throw std::runtime_error("deep tree: cannot open a folder");
    }
    ~Fd() { ::close(value); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void step(const char* name) {
        const int next = ::openat(value, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) throw std::runtime_error("deep tree: cannot open a folder");
        ::close(std::exchange(value, next));
    }
};

}  // namespace

DeepTree::DeepTree(std::filesystem::path root, std::size_t depth, std::string leaf)
    : m_root(std::move(root)), m_depth(depth) {
    Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < depth; ++level) {
        if (::mkdirat(at.value, "d", 0755) != 0) throw std::runtime_error("deep tree: cannot make a folder");
        at.step("d");
    }
    const Fd file(::openat(at.value, "leaf.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (::write(file.value, leaf.data(), leaf.size()) != static_cast<ssize_t>(leaf.size()))
        throw std::runtime_error("deep tree: cannot write the leaf");
}

DeepTree::~DeepTree() {
    try {
        Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t level = 0; level < m_depth; ++level) at.step("d");
        ::unlinkat(at.value, "leaf.txt", 0);
        for (const std::string& link : m_links) ::unlinkat(at.value, link.c_str(), 0);
        for (std::size_t level = 0; level < m_depth; ++level) {
            at.step("..");
            ::unlinkat(at.value, "d", AT_REMOVEDIR);
        }
    } catch (const std::exception&) {
        // Left for the temporary folder's own removal.
    }
}

void DeepTree::add_link(const std::string& name, const std::string& target) {
    Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < m_depth; ++level) at.step("d");
    if (::symlinkat(target.c_str(), at.value, name.c_str()) != 0) throw std::runtime_error("deep tree: cannot link");
    m_links.push_back(name);
}

std::string DeepTree::chain(std::size_t levels) {
    std::string out;
    for (std::size_t level = 0; level < levels; ++level) out += level == 0 ? "d" : "/d";
    return out;
}

FdLimit::FdLimit(rlim_t most) {
    ::getrlimit(RLIMIT_NOFILE, &m_before);
    const rlimit lowered{most, m_before.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("cannot lower the descriptor limit");
}

FdLimit::~FdLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

}  // namespace tarvo_test
