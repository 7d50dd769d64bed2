#pragma once

// A real container engine for tests: podman serving the Engine API on a
// unix socket, beside a registry on loopback holding test images (see
// start-engine). One engine serves a whole test run.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace tarvo_fakes {

struct RealEngine {
    std::string docker_host;  // "unix://<socket>", the value for DOCKER_HOST
    std::string socket_path;
    std::string registry;  // "127.0.0.1:<port>", plain HTTP
    // The reference simulator serving on 1337 in the registry; empty when it
    // could not be built (see sim_image_or_skip).
    std::string sim_image;
    // The historian pair built from Debian's mosquitto: a broker on 1883 and a
    // sink that appends "<topic> <message>" lines to
    // $HISTORIAN_OUTPUT_DIR/messages.log; empty where mosquitto is not installed.
    std::string broker_image;
    std::string historian_image;

    // A test image in the registry: sim:1, sim:2 (another image of the same
    // repository) and node:1, each busybox with sh, httpd, sleep and echo;
    // and stand-ins for the compute node's stack: stack-compute:1 (answers
    // on 8000), stack-filer:1 (on 8888) and stack-redis:1 (redis-server and
    // redis-cli).
    std::string image(std::string_view name, std::string_view tag) const;

    // Copies the registry's image `from` (a reference in the registry) to
    // `to` ("<registry>/<any repository>:<tag>") as an image of its own: same
    // layers, but a config with a label naming `to` and, when given, the
    // creation time `created`. So a test's images share no record in the
    // engine with another test's, which a concurrent pull could rewrite.
    void publish(std::string_view from, std::string_view to, std::string_view created = {}) const;

    // `from` published for the running test alone, under a repository named
    // after the test ("<registry>/own/<suite>.<test>/<name>:<tag>"), and that
    // reference. Tests run side by side on one engine: one that pulls, builds
    // on or removes images may then touch no record another test starts from.
    std::string own_copy(std::string_view from) const;
};

// An exclusive lock on the file `path`, held for the life of the object.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// An exclusive lock among every test process of this run: for tests that use
// what the engine names once for all (the historian's two containers). Under
// the engine fixture, ctest must have given the test the lock of the same
// name (tests/engine/locks.cmake), so it never waits here on its time-out;
// else this throws std::logic_error.
class EngineLock : public FileLock {
public:
    explicit EngineLock(std::string_view name);
};

// Held by a test that builds or removes images and by one that lists the
// engine's images, among every test process of this run: the engine's list
// fails whole ("image not known") when an image goes away while it is listed.
class ImageRecordsLock : public EngineLock {
public:
    ImageRecordsLock();
};

// Holds the machine's loopback ports 8000 and 8888 for one test at a time,
// across every test process on this machine, whoever runs it (a lock file
// under /tmp): a stack started on a real engine publishes them on the host
// itself. Given by ctest as "host-ports-8000-8888" among the tests of a run,
// as EngineLock is.
class HostPortsLock : public FileLock {
public:
    HostPortsLock();
};

// The engine of this test run: the one the CTest fixture started, or else one
// this process starts on first use and stops when it exits. Null, with the
// reason in `why_not`, where no engine can run here.
const RealEngine* real_engine(std::string* why_not);

}  // namespace tarvo_fakes

namespace tarvo_fakes {

// A test on the engine of this run, with DOCKER_HOST naming it for the test's
// length; skipped with the reason where no engine can run. A fixture that
// does more in its own SetUp calls this one first and returns when IsSkipped().
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        m_engine = real_engine(&why_not);
        if (m_engine == nullptr) GTEST_SKIP() << why_not;
        m_env.set("DOCKER_HOST", m_engine->docker_host);
    }

    const RealEngine& engine() const { return *m_engine; }

private:
    const RealEngine* m_engine = nullptr;
    tarvo_test::ScopedEnv m_env;
};

}  // namespace tarvo_fakes

// Declares `const tarvo_fakes::RealEngine& name`, or skips the test with the reason.
#define TARVO_REQUIRE_ENGINE(name)                                                             \
    std::string name##_why_not;                                                                \
    const ::tarvo_fakes::RealEngine* name##_ptr = ::tarvo_fakes::real_engine(&name##_why_not); \
    if (name##_ptr == nullptr) GTEST_SKIP() << name##_why_not;                                 \
    const ::tarvo_fakes::RealEngine& name = *name##_ptr
