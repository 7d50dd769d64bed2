// Keeping node images current on a real engine against a real registry. Each
// test publishes repositories of its own, so tests may run side by side on
// the one engine of the run.

#include "tarvo_cli/compute/images.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/real_engine.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/containers/images.hpp"
#include "tarvo_core/containers/registry.hpp"

namespace {

namespace images = tarvo_cli::compute::images;
namespace core_images = tarvo_core::containers::images;
using tarvo_core::containers::registry::remote_image_digest;
using namespace std::chrono_literals;

// A repository of this test alone in the fixture's registry.
std::string own_repository(const tarvo_fakes::RealEngine& real, std::string_view name) {
    // The test name plus the process id gives each test, and each parallel run of it, its own
    // repository. For example, test "StaleAndMissing…" and name "sim" give
    // "<registry>/staleandmissing…-<pid>/sim".
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // names are lower case
    return real.registry + "/" + test + "-" + std::to_string(::getpid()) + "/" + std::string(name);
}

// Empty when the engine lacks the image; otherwise the digest recorded for `ref` in the image's
// attributes, compared against the registry's digest.
std::optional<std::string> local_digest(const images::Client& client, const std::string& ref) {
    const auto image = images::local_image(client, ref);
    return image ? core_images::repo_digest(image->attrs, ref) : std::nullopt;
}

// `screen` captures what the console draws, so tests can search it for progress rows.
class NodeImages : public ::testing::Test {
protected:
    // Pulls `ref` as the engine's own client would, outside the module under test.
    static void fetch(const images::Client& client, const std::string& ref) {
        // Progress events are ignored; only the pulled image matters.
        const auto [repository, tag] = core_images::split_ref(ref);
        client.pull(repository, tag, {}, [](const pytext::ordered_json&) {});
    }

    const tarvo_fakes::ImageRecordsLock image_records;
    tarvo_test::CapturedTerminal screen;
};

TEST_F(NodeImages, StaleAndMissingImagesArePulledAndCurrentOnesLeftAlone) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    // Behind the registry: the engine holds what the registry had before.
    const std::string behind = own_repository(real, "sim") + ":1.0";
    // The engine pulls version 1, then the registry moves the same tag to version 2.
    real.publish(real.image("sim", "1"), behind);
    fetch(client, behind);
    // Kept to prove that the image id changes after the pull.
    const std::string before = client.inspect_image(behind).id();
    real.publish(real.image("sim", "2"), behind);
    // Missing: the registry has it, the engine does not.
    const std::string missing = own_repository(real, "node") + ":1.0";
    real.publish(real.image("node", "1"), missing);
    // Current: the same image on both sides.
    const std::string current = own_repository(real, "base") + ":1.0";
    // Published and pulled unchanged, so engine and registry agree.
    real.publish(real.image("sim", "1"), current);
    fetch(client, current);
    const std::string current_before = client.inspect_image(current).id();

    // Each reference maps to its outcome: pulled or up to date.
    const auto outcome = images::ensure_images_current(std::vector{behind, missing, current},
                                                       {.client = &client, .console = &screen.console});

    EXPECT_EQ(outcome, (images::Outcome{{behind, std::string(images::PULLED)},
                                        {missing, std::string(images::PULLED)},
                                        {current, std::string(images::UP_TO_DATE)}}));
    EXPECT_EQ(local_digest(client, behind), remote_image_digest(behind));
    EXPECT_NE(client.inspect_image(behind).id(), before);
    EXPECT_EQ(local_digest(client, missing), remote_image_digest(missing));
    EXPECT_EQ(client.inspect_image(current).id(), current_before);
    const std::string shown = screen.text();
    // Rows are named by the repository's last part and padded to the longest name: "sim" gets one
    // space to match "node". A current image gets no row.
    EXPECT_NE(shown.find("✓ sim  ━"), std::string::npos) << shown;
    EXPECT_NE(shown.find("✓ node ━"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("base"), std::string::npos) << "a current image got a row:\n" << shown;
    EXPECT_EQ(images::summarize(outcome), "2 pulled, 1 up to date");
}

TEST_F(NodeImages, APullReportsTheEnginesRealProgressEvents) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const std::string ref = own_repository(real, "node") + ":1.0";
    real.publish(real.image("node", "1"), ref);
    std::vector<std::pair<double, std::size_t>> seen;
    const std::atomic<bool> go_on{false};
    const auto progress = images::pull(
        client, ref, [&](const images::PullProgress& p) { seen.emplace_back(p.fraction(), p.layers().size()); }, go_on);
    ASSERT_FALSE(seen.empty()) << "no event counted as layer progress";
    EXPECT_GT(progress.fraction(), 0.0);
    EXPECT_GE(progress.layers().size(), 1u);
    // The fraction may fall only when a new layer appears, for example from 0.9 of one layer to
    // 0.45 of two; otherwise it must not drop.
    for (std::size_t n = 1; n < seen.size(); ++n) {
        if (seen[n].second == seen[n - 1].second) {
            EXPECT_GE(seen[n].first, seen[n - 1].first) << "the fraction fell without a new layer";
        }
    }
}

TEST_F(NodeImages, WhenEveryImageIsCurrentNothingIsPulled) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    // With no list given, the images come from TARVO_NODE_IMAGES, each repository with this
    // build's tag.
    const std::string tag = core_images::get_tag();
    const std::string sim = own_repository(real, "sim"), node = own_repository(real, "node");
    real.publish(real.image("sim", "1"), sim + ":" + tag);
    real.publish(real.image("node", "1"), node + ":" + tag);
    fetch(client, sim + ":" + tag);
    fetch(client, node + ":" + tag);
    const tarvo_test::ScopedEnv configured{{"TARVO_NODE_IMAGES", sim + "," + node}};

    const auto outcome = images::ensure_images_current(std::nullopt, {.client = &client, .console = &screen.console});

    EXPECT_EQ(outcome, (images::Outcome{{sim + ":" + tag, std::string(images::UP_TO_DATE)},
                                        {node + ":" + tag, std::string(images::UP_TO_DATE)}}));
    // Nothing was pulled, so no row or summary says "pulled".
    EXPECT_EQ(screen.text().find("pulled"), std::string::npos) << screen.text();
}

TEST_F(NodeImages, LocalModePinsTheNewestLocalImageAndRetagsIt) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const std::string tag = core_images::get_tag();
    const std::string sim = own_repository(real, "sim"), node = own_repository(real, "node");
    // The build's tag is on the older image; a newer one was built as "dev".
    real.publish(real.image("sim", "1"), sim + ":" + tag, "2026-01-01T10:00:00Z");
    real.publish(real.image("sim", "2"), sim + ":dev", "2026-01-01T10:00:00.5Z");
    real.publish(real.image("node", "1"), node + ":" + tag);
    for (const std::string& ref : {sim + ":" + tag, sim + ":dev", node + ":" + tag}) fetch(client, ref);
    // Left out of the default list: never looked up, never missing.
    const tarvo_test::ScopedEnv configured{{"TARVO_NODE_IMAGES", sim + ",rizazere/ddm-base," + node}};
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };

    // sim's tag is moved onto the newer "dev" image (retagged); node's tag already holds its only
    // image (local).
    const auto outcome = images::use_local_images(std::nullopt, {.client = &client, .log = log});

    EXPECT_EQ(outcome, (images::Outcome{{sim + ":" + tag, std::string(images::RETAGGED)},
                                        {node + ":" + tag, std::string(images::LOCAL)}}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  " + sim + ":" + tag + ": local, retagged from " + sim + ":dev",
                                               "  " + node + ":" + tag + ": local"}));
    // After retagging, both tags name the same image.
    EXPECT_EQ(client.inspect_image(sim + ":" + tag).id(), client.inspect_image(sim + ":dev").id());

    // A second run finds the tags already current, so both count as local.
    const auto again = images::use_local_images(std::nullopt, {.client = &client, .log = log});
    EXPECT_EQ(images::summarize(again), "2 local");
}

TEST_F(NodeImages, LocalModeNamesEveryMissingImageAfterHandlingTheOthers) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const std::string found = own_repository(real, "sim") + ":1.0";
    const std::string first = own_repository(real, "gone") + ":1.0";
    const std::string second = own_repository(real, "also-gone") + ":1.0";
    // Only sim:0.9 exists locally; `found` (sim:1.0) is served by retagging it, which gives the
    // one log line.
    real.publish(real.image("sim", "1"), own_repository(real, "sim") + ":0.9");
    fetch(client, own_repository(real, "sim") + ":0.9");
    std::vector<std::string> lines;
    try {
        images::use_local_images(std::vector{first, found, second},
                                 {.client = &client, .log = [&](const std::string& l) { lines.push_back(l); }});
        FAIL() << "missing images were not refused";
    } catch (const images::ImageSyncError& e) {
        // All missing references are named in their given order, after `found` was handled.
        EXPECT_EQ(std::string(e.what()), "--no-update: no local image for " + first + ", " + second +
                                             ". Build them (scripts/dev/build-images) or connect without "
                                             "--no-update to pull them.");
    }
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(images::local_image(client, found).has_value()) << "the found image was retagged before the error";
}

TEST_F(NodeImages, APullTheRegistryRefusesFailsItsRowAndTheOthersFinish) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const std::string good = own_repository(real, "node") + ":1.0";
    real.publish(real.image("node", "1"), good);
    const std::string unknown = own_repository(real, "unknown") + ":1.0";
    try {
        // The first failure is raised only after `good` has been pulled.
        images::pull_all(client, {unknown, good}, screen.console);
        FAIL() << "the refused pull was not raised";
    } catch (const images::ImageSyncError& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("docker pull " + unknown + " failed: ")) << message;
        EXPECT_NE(message.find("manifest unknown"), std::string::npos) << message;
    }
    EXPECT_TRUE(images::local_image(client, good).has_value());
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("✗ unknown "), std::string::npos) << shown;
    // "node" is padded to the width of "unknown", its row marked done and the refused one marked
    // failed.
    EXPECT_NE(shown.find("✓ node    "), std::string::npos) << shown;
}

// A TCP port on loopback that accepts connections and never answers.
class SilentPort {
public:
    // The zeroed port makes the kernel pick a free one, read back by getsockname. Failure at any
    // step throws.
    SilentPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        // Accepted connections are kept open and never read or written, so the engine waits on
        // them; `m_connected` marks the first one.
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                // accept fails once the destructor shuts the socket down, which ends the thread.
                if (client < 0) return;
                m_clients.push_back(client);
                m_connected.store(true);
            }
        });
    }
    // The shutdown wakes the blocked accept so the join returns; the clients are closed after the
    // join, once the thread no longer touches the vector.
    ~SilentPort() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (const int client : m_clients) ::close(client);
    }
    int port() const { return m_port; }
    bool connected() const { return m_connected.load(); }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_connected{false};
    std::vector<int> m_clients;
    std::thread m_thread;
};

TEST_F(NodeImages, CtrlCStopsPullsFromARegistryThatNeverAnswers) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const SilentPort silent;
    const std::string stuck = "127.0.0.1:" + std::to_string(silent.port()) + "/tarvo/stuck:1";
    const std::string other = "127.0.0.1:" + std::to_string(silent.port()) + "/tarvo/other:1";
    // Waits up to 600 × 50 ms = 30 s for the engine's first connection, then interrupts anyway, so
    // the test cannot hang.
    std::thread presser([&] {
        for (int n = 0; n < 600 && !silent.connected(); ++n) std::this_thread::sleep_for(50ms);
        exits::request_interrupt();
    });
    // Destroyed before `presser` on any exit, so the thread is joined before its destructor runs,
    // and the interrupt is cleared for later tests.
    struct Clear {
        std::thread& presser;
        ~Clear() {
            presser.join();
            exits::clear_interrupt();
        }
    } clear{presser};
    // Both pulls must end as failed rows, and the interrupt surfaces as `Interrupted`.
    EXPECT_THROW(images::pull_all(client, {stuck, other}, screen.console), exits::Interrupted);
    EXPECT_TRUE(silent.connected()) << "the engine never asked the registry";
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("✗ stuck"), std::string::npos) << shown;
    EXPECT_NE(shown.find("✗ other"), std::string::npos) << shown;
}

TEST_F(NodeImages, WithTheRegistryDownNothingIsPulled) {
    TARVO_REQUIRE_ENGINE(real);
    const images::Client client(real.socket_path);
    const std::string reachable = own_repository(real, "node") + ":1.0";
    real.publish(real.image("node", "1"), reachable);
    const tarvo_test::RefusingPort closed;  // a registry that is down: nothing listens there
    const std::string down = closed.address() + "/tarvo/node:1";
    // The registry error is raised, and the reachable image is not pulled either, so every lookup
    // is done before any pull.
    EXPECT_THROW(
        images::ensure_images_current(std::vector{reachable, down}, {.client = &client, .console = &screen.console}),
        tarvo_core::containers::registry::RegistryError);
    EXPECT_FALSE(images::local_image(client, reachable).has_value()) << "an image was pulled though the check failed";
}

}  // namespace
