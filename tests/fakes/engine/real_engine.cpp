/*
 * Provides tests with a real container engine shared by every test process on the host, plus file
 * locks that order tests using it. The engine is described by a state directory holding an env
 * file, a lock and an optional skip reason; find_or_start() takes the lock, reuses an engine whose
 * socket answers, or runs the start script, and real_engine() keeps that outcome for the process.
 * publish() copies an image within the engine's registry through the registry's v2 HTTP API,
 * giving the copy its own config, and own_copy() uses it to give the running test its own image.
 */
#include "fakes/engine/real_engine.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "digest/digest.hpp"
#include "http/http.hpp"

#include "process/process.hpp"
#include "pytext/ordered_json.hpp"

namespace tarvo_fakes {
namespace {

namespace fs = std::filesystem;

fs::path state_dir() {
    const char* configured = std::getenv("TARVO_ENGINE_STATE");
    // A set but empty TARVO_ENGINE_STATE counts as unset.
    return configured != nullptr && *configured != '\0' ? fs::path(configured) : fs::path(TARVO_ENGINE_STATE_DIR);
}

fs::path scripts_dir() { return fs::path(TARVO_FAKES_DIR) / "engine"; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::map<std::string, std::string> read_env_file(const fs::path& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Lines split at the first '='; lines without one are skipped and a later key overwrites
        // an earlier one.
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Only a successful connect counts: a socket file left by a stopped engine refuses it.
bool socket_answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::optional<RealEngine> running_engine(const fs::path& state) {
    if (!fs::exists(state / "env")) return std::nullopt;
    const auto env = read_env_file(state / "env");
    RealEngine engine;
    // A missing key reads as an empty string.
    const auto value = [&env](const char* name) { return env.count(name) != 0 ? env.at(name) : std::string(); };
    engine.docker_host = value("DOCKER_HOST");
    engine.registry = value("TARVO_TEST_REGISTRY");
    engine.sim_image = value("TARVO_TEST_SIM_IMAGE");
    engine.broker_image = value("TARVO_TEST_BROKER_IMAGE");
    engine.historian_image = value("TARVO_TEST_HISTORIAN_IMAGE");
    constexpr std::string_view k_scheme = "unix://";
    if (engine.docker_host.rfind(k_scheme, 0) != 0 || engine.registry.empty()) return std::nullopt;
    engine.socket_path = engine.docker_host.substr(k_scheme.size());
    if (!socket_answers(engine.socket_path)) return std::nullopt;
    return engine;
}

void stop_engine_started_here() {
    process::Command spec{.argv = {(scripts_dir() / "stop-engine").string(), state_dir().string()}};
    spec.stdout_mode = process::Output::discard;
    spec.stderr_mode = process::Output::discard;
    // Errors are swallowed: an exception leaving an atexit handler would terminate the process.
    try {
        process::run(spec, {}, std::chrono::seconds(60));
    } catch (...) {
    }
}

struct Outcome {
    std::optional<RealEngine> engine;
    std::string why_not;
};

Outcome find_or_start() {
    const fs::path state = state_dir();
    fs::create_directories(state);
    // Several test processes may ask at once; one of them starts the engine.
    const int lock = ::open((state / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // The lock is held for the rest of the function and released when Unlock closes it, on every
    // return.
    if (lock < 0) return {std::nullopt, "cannot open " + (state / "lock").string()};
    ::flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};

    if (auto engine = running_engine(state)) return {engine, {}};
    const char* managed = std::getenv("TARVO_ENGINE_MANAGED");
    if (managed != nullptr && std::string_view(managed) == "1") {
        // The CTest fixture owns the engine: never start a second one per case.
        const std::string reason = read_file(state / "skip");
        return {std::nullopt, "no container engine here: " +
                                  (reason.empty() ? std::string("the engine fixture did not start it") : reason)};
    }
    process::Command spec{.argv = {(scripts_dir() / "start-engine").string(), state.string()},
                          .env = {{"TARVO_REFERENCE_SIM_BIN", TARVO_REFERENCE_SIM_BIN}}};
    const process::Result result = process::run(spec, {}, std::chrono::seconds(180));
    // Success is judged by the state directory, not by the script's status, and only the process
    // that ran the script registers the stop at exit.
    if (auto engine = running_engine(state)) {
        std::atexit(stop_engine_started_here);
        return {engine, {}};
    }
    const std::string reason = read_file(state / "skip");
    // The skip file's reason is preferred; without it the script's err output is reported.
    return {std::nullopt, "no container engine here: " + (reason.empty() ? result.err : reason)};
}

// Read-only, all flock needs, so that a test run of any user takes a lock
// file another user's run made; one made here is readable by all, whatever
// the umask. A file that is there is opened without O_CREAT, which a sticky
// /tmp may refuse on another user's file (fs.protected_regular).
int open_lock_file(const fs::path& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Any error other than a missing file is returned as -1 to the caller.
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, 0644);
        if (made >= 0) {
            ::fchmod(made, 0644);
            return made;
        }
        // EEXIST means another process created the file in the meantime, so the loop opens it
        // again.
        if (errno != EEXIST) return made;
    }
}

}  // namespace

FileLock::FileLock(const fs::path& path) : m_fd(open_lock_file(path)) {
    if (m_fd < 0) throw std::runtime_error("cannot open the lock file " + path.string());
    // Retries when a signal interrupts the wait; the lock lasts until the destructor closes the
    // descriptor.
    while (::flock(m_fd, LOCK_EX) != 0)
        if (errno != EINTR) throw std::runtime_error("cannot lock " + path.string());
}

FileLock::~FileLock() { ::close(m_fd); }

namespace {

// Under the engine fixture, ctest queues a test for its locks before its
// time-out starts (tests/engine/locks.cmake); a lock it was not given would
// be waited for here, on the test's time.
void require_given_by_ctest(std::string_view lock) {
    const char* managed = std::getenv("TARVO_ENGINE_MANAGED");
    if (managed == nullptr || std::string_view(managed) != "1") return;
    const char* given = std::getenv("TARVO_ENGINE_CTEST_LOCKS");
    // The given locks are a comma list: with "image-records,host-ports-8000-8888", asking for
    // "host-ports-8000-8888" returns; an unset or empty list throws for any name.
    for (std::string_view rest = given != nullptr ? given : ""; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == lock) return;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    throw std::logic_error("this test takes the lock '" + std::string(lock) +
                           "', which ctest does not give it: name the test in tests/engine/locks.cmake");
}

fs::path engine_lock_file(std::string_view name) {
    require_given_by_ctest(name);
    fs::create_directories(state_dir());
    // A lock named "image-records" is the file lock-image-records in the state directory.
    return state_dir() / ("lock-" + std::string(name));
}

fs::path host_ports_lock_file() {
    require_given_by_ctest("host-ports-8000-8888");
    // A fixed path that does not depend on TARVO_ENGINE_STATE, so runs using different state
    // directories still share this lock.
    return "/tmp/tarvo-test-host-ports-8000-8888.lock";
}

}  // namespace

EngineLock::EngineLock(std::string_view name) : FileLock(engine_lock_file(name)) {}

ImageRecordsLock::ImageRecordsLock() : EngineLock("image-records") {}

HostPortsLock::HostPortsLock() : FileLock(host_ports_lock_file()) {}

std::string RealEngine::image(std::string_view name, std::string_view tag) const {
    // With registry "reg:5000", image("sim", "v1") is "reg:5000/tarvo/sim:v1".
    return registry + "/tarvo/" + std::string(name) + ":" + std::string(tag);
}

namespace {

// One registry call; throws with the registry's answer unless its status is `expected`.
http::Response registry_call(http::Request request, long expected) {
    // Every registry call gets a 30-second timeout.
    request.timeout = std::chrono::seconds(30);
    http::Response response = http::send(request);
    if (response.status != expected)
        throw std::runtime_error("publish: " + request.method + " " + request.url + " answered " +
                                 std::to_string(response.status) + ": " + response.body);
    return response;
}

std::pair<std::string, std::string> repository_and_tag(const std::string& ref, const std::string& registry) {
    const std::string prefix = registry + "/";
    const auto colon = ref.rfind(':');
    // The tag starts at the last ':' after the registry prefix, so a port in the registry is never
    // taken for it: with registry "reg:5000", "reg:5000/tarvo/sim:v1" gives {"tarvo/sim", "v1"},
    // while "reg:5000/tarvo/sim" throws.
    if (ref.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size())
        throw std::invalid_argument("publish: '" + ref + "' is no tagged reference in " + registry);
    return {ref.substr(prefix.size(), colon - prefix.size()), ref.substr(colon + 1)};
}

}  // namespace

void RealEngine::publish(std::string_view from, std::string_view to, std::string_view created) const {
    const auto [from_repo, from_tag] = repository_and_tag(std::string(from), registry);
    const auto [to_repo, to_tag] = repository_and_tag(std::string(to), registry);
    const std::string base = "http://" + registry + "/v2/";
    const http::Response manifest_reply =
        registry_call({.url = base + from_repo + "/manifests/" + from_tag,
                       .headers = {{"Accept",
                                    "application/vnd.docker.distribution.manifest.v2+json, "
                                    "application/vnd.oci.image.manifest.v1+json"}}},
                      200);
    pytext::ordered_json manifest = pytext::ordered_json::parse(manifest_reply.body);
    // The manifest goes back with the media type the registry gave it, Docker v2 or OCI.
    const std::string media_type = manifest_reply.header("content-type").value_or("");

    // A config of its own makes an image of its own: another id, the same layers.
    pytext::ordered_json config = pytext::ordered_json::parse(
        registry_call({.url = base + from_repo + "/blobs/" + manifest["config"]["digest"].get<std::string>()}, 200)
            .body);
    // The label names the target, so each copy's config differs from its source.
    config["config"]["Labels"]["tarvo.test.image"] = std::string(to);
    if (!created.empty()) config["created"] = std::string(created);
    const std::string config_body = config.dump();
    const std::string config_digest = "sha256:" + digest::sha256_hex(config_body);
    // A config upload starts with a POST that answers 202 with an upload location, then a single
    // PUT carrying the digest completes it.
    const http::Response upload = registry_call({.method = "POST", .url = base + to_repo + "/blobs/uploads/"}, 202);
    std::string location = upload.header("location").value_or("");
    // A relative location is resolved against the registry.
    if (location.rfind("http", 0) != 0) location = "http://" + registry + location;
    location += (location.find('?') == std::string::npos ? "?" : "&") + std::string("digest=") + config_digest;
    registry_call({.method = "PUT",
                   .url = location,
                   .headers = {{"Content-Type", "application/octet-stream"}},
                   .body = config_body},
                  201);
    for (const auto& layer : manifest["layers"]) {
        // Layers are mounted from the source repository rather than uploaded again; 201 means the
        // mount was done.
        registry_call({.method = "POST",
                       .url = http::with_query(base + to_repo + "/blobs/uploads/",
                                               {{"mount", layer["digest"].get<std::string>()}, {"from", from_repo}})},
                      201);
    }
    // The manifest now refers to the new config, so its digest and size must match the uploaded
    // body.
    manifest["config"]["digest"] = config_digest;
    manifest["config"]["size"] = config_body.size();
    registry_call({.method = "PUT",
                   .url = base + to_repo + "/manifests/" + to_tag,
                   .headers = {{"Content-Type", media_type}},
                   .body = manifest.dump()},
                  201);
}

std::string RealEngine::own_copy(std::string_view from) const {
    const auto [repository, tag] = repository_and_tag(std::string(from), registry);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) throw std::logic_error("own_copy: no test is running");
    // Registry path components: lower-case letters and digits, '.' between them.
    std::string owner;
    // Suite and test names keep only letters and digits, lower-cased and joined by '.': suite
    // "Engine_Run", test "StopsCleanly" give "enginerun.stopscleanly".
    for (const char* part : {test->test_suite_name(), test->name()}) {
        if (!owner.empty()) owner += '.';
        for (const char c : std::string_view(part))
            if (std::isalnum(static_cast<unsigned char>(c)))
                owner += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Only the last part of the repository is kept: "tarvo/sim:v1" becomes
    // "reg:5000/own/enginerun.stopscleanly/sim:v1"; a repository without '/' is kept whole.
    const std::string to = registry + "/own/" + owner + "/" + repository.substr(repository.rfind('/') + 1) + ":" + tag;
    publish(from, to);
    return to;
}

const RealEngine* real_engine(std::string* why_not) {
    // Initialised once per process, on first use, so the search or start runs only once and its
    // outcome, failure included, is reused.
    static const Outcome outcome = find_or_start();
    // why_not is written only when there is no engine.
    if (!outcome.engine && why_not != nullptr) *why_not = outcome.why_not;
    return outcome.engine ? &*outcome.engine : nullptr;
}

}  // namespace tarvo_fakes
