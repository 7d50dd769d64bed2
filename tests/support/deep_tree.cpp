/*
 * Builds and removes a chain of folders deeper than any path can name by moving one openat step at
 * a time through Fd, so a walk holds one descriptor (two for an instant during a step). It also
 * lowers the descriptor limit for a scope and runs work on a thread with a chosen stack size. The
 * constructor, add_link and the destructor of DeepTree each reopen m_root and step down m_depth
 * levels of m_name, so they reach the same bottom only while those fields keep their constructed
 * values. An exception thrown on the small-stack thread travels back in StackJob and is rethrown
 * on the caller's thread.
 */
#include "support/deep_tree.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tarvo_test {
namespace {

// Closes what it holds when it goes.
struct Fd {
    int value;
    // A negative descriptor throws here, so every Fd holds an open one and the destructor can
    // close it unconditionally.
    explicit Fd(int fd) : value(fd) {
        if (fd < 0) throw std::runtime_error("deep tree: cannot open a folder");
    }
    ~Fd() { ::close(value); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The next folder ("..": the parent) is opened from the current one before the current one is
    // closed, so a failed step keeps the old descriptor.
    void step(const char* name) {
        const int next = ::openat(value, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) throw std::runtime_error("deep tree: cannot open a folder");
        ::close(std::exchange(value, next));
    }
};

}  // namespace

DeepTree::DeepTree(std::filesystem::path root, std::size_t depth, std::string leaf, std::string name)
    : m_root(std::move(root)), m_depth(depth), m_name(std::move(name)) {
    Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < depth; ++level) {
        // mkdirat fails when the folder exists, so a root that already holds m_name throws instead
        // of reusing it.
        if (::mkdirat(at.value, m_name.c_str(), 0755) != 0) throw std::runtime_error("deep tree: cannot make a folder");
        at.step(m_name.c_str());
    }
    // O_EXCL makes an existing leaf.txt an error; with depth 0 the leaf lands in m_root itself.
    const Fd file(::openat(at.value, "leaf.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (::write(file.value, leaf.data(), leaf.size()) != static_cast<ssize_t>(leaf.size()))
        throw std::runtime_error("deep tree: cannot write the leaf");
}

DeepTree::~DeepTree() {
    try {
        // The walk down is repeated rather than a descriptor kept, so the tree holds no descriptor
        // between calls.
        Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (std::size_t level = 0; level < m_depth; ++level) at.step(m_name.c_str());
        ::unlinkat(at.value, "leaf.txt", 0);
        for (const std::string& link : m_links) ::unlinkat(at.value, link.c_str(), 0);
        // Each step climbs with ".." and then removes the child just left: at depth 2 it steps to
        // "d" and removes "d/d", then to the root and removes "d". Failed removals are ignored, so
        // a folder that is not empty stays.
        for (std::size_t level = 0; level < m_depth; ++level) {
            at.step("..");
            ::unlinkat(at.value, m_name.c_str(), AT_REMOVEDIR);
        }
    } catch (const std::exception&) {
        // Left for the temporary folder's own removal.
    }
}

void DeepTree::add_link(const std::string& name, const std::string& target) {
    Fd at(::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t level = 0; level < m_depth; ++level) at.step(m_name.c_str());
    if (::symlinkat(target.c_str(), at.value, name.c_str()) != 0) throw std::runtime_error("deep tree: cannot link");
    m_links.push_back(name);
}

std::string DeepTree::bottom() const {
    std::string out;
    // Joins the names with single slashes: depth 3 and "d" give "d/d/d"; depth 0 gives an empty
    // string.
    for (std::size_t level = 0; level < m_depth; ++level) (out += level == 0 ? "" : "/") += m_name;
    return out;
}

FdLimit::FdLimit(rlim_t most) {
    ::getrlimit(RLIMIT_NOFILE, &m_before);
    // Only the soft limit is lowered and the hard one kept, which lets the destructor raise it
    // back to m_before.
    const rlimit lowered{most, m_before.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("cannot lower the descriptor limit");
}

FdLimit::~FdLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

namespace {

struct StackJob {
    const std::function<void()>* work;
    std::exception_ptr thrown;
};

// Everything `work` throws is caught inside the thread, since an exception leaving a thread
// function ends the process through std::terminate.
void* run_job(void* job_ptr) {
    auto* job = static_cast<StackJob*>(job_ptr);
    try {
        (*job->work)();
    } catch (...) {
        job->thrown = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    int error = ::pthread_attr_setstacksize(&attributes, bytes);
    StackJob job{&work, nullptr};
    pthread_t thread{};
    if (error == 0) error = ::pthread_create(&thread, &attributes, run_job, &job);
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start a thread with a small stack: ") + std::strerror(error));
    ::pthread_join(thread, nullptr);
    // Rethrown only after the join, so the caller sees the exception as if `work` had run inline.
    if (job.thrown) std::rethrow_exception(job.thrown);
}

}  // namespace tarvo_test
