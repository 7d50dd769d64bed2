#pragma once

// A real container engine for tests: podman serving the Engine API on a
// unix socket, beside a registry on loopback holding test images (see
// start-engine). One engine serves a whole test run.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tarvo_fakes {

struct RealEngine {
    std::string docker_host;  // "unix://<socket>", the value for DOCKER_HOST
    std::string socket_path;
    std::string registry;  // "127.0.0.1:<port>", plain HTTP
    // The reference simulator serving on 1337 in the registry; empty when it
    // could not be built (see sim_image_or_skip).
    std::string sim_image;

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
};

// Holds the machine's loopback ports 8000 and 8888 for one test at a time,
// across every test process on this machine (a lock file under /tmp): a
// stack started on a real engine publishes them on the host itself.
class HostPortsLock {
public:
    HostPortsLock();
    ~HostPortsLock();
    HostPortsLock(const HostPortsLock&) = delete;
    HostPortsLock& operator=(const HostPortsLock&) = delete;

private:
    int m_fd;
};

// The engine of this test run: the one the CTest fixture started, or else one
// this process starts on first use and stops when it exits. Null, with the
// reason in `why_not`, where no engine can run here.
const RealEngine* real_engine(std::string* why_not);

}  // namespace tarvo_fakes

// Declares `const tarvo_fakes::RealEngine& name`, or skips the test with the reason.
#define TARVO_REQUIRE_ENGINE(name)                                                             \
    std::string name##_why_not;                                                                \
    const ::tarvo_fakes::RealEngine* name##_ptr = ::tarvo_fakes::real_engine(&name##_why_not); \
    if (name##_ptr == nullptr) GTEST_SKIP() << name##_why_not;                                 \
    const ::tarvo_fakes::RealEngine& name = *name##_ptr
