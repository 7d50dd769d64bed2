// The engine client and the registry lookup against a real engine and registry.

#include "tarvo_core/containers/docker_engine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "exits/interrupt.hpp"
#include "fakes/engine/real_engine.hpp"
#include "http/http.hpp"
#include "tarvo_core/containers/images.hpp"
#include "tarvo_core/containers/registry.hpp"

namespace {

namespace engine = tarvo_core::containers::docker_engine;
namespace images = tarvo_core::containers::images;
using engine::Json;
using namespace std::chrono_literals;

// Pins the platform to linux/amd64 and collects each progress event the client passes to the
// callback. The caller gets them all once pull() returns.
std::vector<Json> pull(const engine::Client& client, const std::string& ref) {
    const auto [repository, tag] = images::split_ref(ref);
    std::vector<Json> events;
    client.pull(repository, tag, {.platform = "linux/amd64"}, [&](const Json& event) { events.push_back(event); });
    return events;
}

// A failed pull can show up as an event with an "error" key rather than as an exception, so
// callers check the events as well.
bool has_error(const std::vector<Json>& events) {
    return std::any_of(events.begin(), events.end(), [](const Json& e) { return e.contains("error"); });
}

// Adds the process id, so two runs on the same engine do not clash on tags or container names.
std::string unique(const std::string& stem) { return stem + "-" + std::to_string(::getpid()); }

TEST(RealEngine, APullStreamsProgressEventsAndLeavesTheImageWithItsDigest) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    const std::string ref = real.image("sim", "1");
    const auto events = pull(client, ref);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(has_error(events)) << events.back().dump();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Json& e) {
        // A layer counts as done when an event carries an "id" and a status containing "complete".
        return e.contains("id") && e.value("status", "").find("complete") != std::string::npos;
    })) << "no layer reported as done";
    const auto image = client.inspect_image(ref);
    EXPECT_NE(std::find(image.tags.begin(), image.tags.end(), ref), image.tags.end());
    // The RepoDigests are dumped on failure to show which references the engine recorded.
    EXPECT_TRUE(images::repo_digest(image.attrs, ref).has_value()) << image.attrs["RepoDigests"].dump();
}

TEST(RealEngine, InspectOfAReferenceNoImageCarriesIsNotFoundEvenBesideAnotherTag) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    pull(client, real.image("sim", "1"));
    // The repository already holds a pulled tag, yet inspecting a tag it lacks must still throw
    // NotFound.
    EXPECT_THROW(client.inspect_image(real.image("sim", "never-pulled")), engine::NotFound);
}

TEST(RealEngine, APullOfAMissingImageReportsTheRegistrysError) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    std::string error;
    try {
        const auto events = pull(client, real.image("nothere", "1"));
        for (const Json& e : events) {
            if (e.contains("error")) error = e["error"].get<std::string>();
        }
    } catch (const engine::APIError& e) {
        // Either path fills error, so the same check covers engines that refuse at once and
        // engines that stream the failure.
        error = e.explanation();  // engines that refuse before streaming
    }
    EXPECT_NE(error.find("manifest unknown"), std::string::npos) << error;
}

TEST(RealEngine, TheDigestInTheRegistryMatchesThePulledImagesRepoDigest) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    const std::string ref = real.image("node", "1");
    pull(client, ref);
    const auto local = images::repo_digest(client.inspect_image(ref).attrs, ref);
    ASSERT_TRUE(local.has_value());
    // The registry's digest for the reference must equal the one the engine recorded after the
    // pull. A different image's digest must differ, and an unknown image throws RegistryError.
    EXPECT_EQ(tarvo_core::containers::registry::remote_image_digest(ref), *local);
    EXPECT_NE(tarvo_core::containers::registry::remote_image_digest(real.image("sim", "2")), *local);
    EXPECT_THROW(tarvo_core::containers::registry::remote_image_digest(real.image("nothere", "1")),
                 tarvo_core::containers::registry::RegistryError);
}

TEST(RealEngine, ListingARepositoryGivesEachOfItsImagesWithTagsAndInspectRecords) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    pull(client, real.image("sim", "1"));
    pull(client, real.image("sim", "2"));
    pull(client, real.image("node", "1"));
    // Listing by repository without a tag returns every pulled tag of sim. The node image and an
    // empty repository are excluded.
    const auto listed = client.list_images(real.registry + "/tarvo/sim");
    std::vector<std::string> tags;
    for (const auto& image : listed) {
        tags.insert(tags.end(), image.tags.begin(), image.tags.end());
        // List summaries are not enough: each listed record must be the full inspect record, which
        // carries Created as a string.
        EXPECT_TRUE(image.attrs["Created"].is_string()) << "the record is the inspect record";
    }
    EXPECT_NE(std::find(tags.begin(), tags.end(), real.image("sim", "1")), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), real.image("sim", "2")), tags.end());
    EXPECT_EQ(std::find(tags.begin(), tags.end(), real.image("node", "1")), tags.end());
    EXPECT_TRUE(client.list_images(real.registry + "/tarvo/nothing-here").empty());
}

TEST(RealEngine, ATagAddsAReferenceAndKeepsTheOthers) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    const std::string ref = real.image("sim", "2");
    pull(client, ref);
    const std::string tag = unique("retag");
    // Arguments are the source reference, then the target repository and tag. The tag is unique
    // per process, so reruns do not find it already present.
    client.tag_image(ref, real.registry + "/tarvo/sim", tag);
    const auto tagged = client.inspect_image(real.image("sim", tag));
    EXPECT_EQ(tagged.id(), client.inspect_image(ref).id());
    // The new tag points at the same image, and that image keeps its original reference among its
    // tags.
    EXPECT_NE(std::find(tagged.tags.begin(), tagged.tags.end(), ref), tagged.tags.end());
    // Tagging fails with NotFound when the source is missing, whatever the target.
    EXPECT_THROW(client.tag_image(real.image("sim", "never-pulled"), "x/y", "1"), engine::NotFound);
}

TEST(RealEngine, EightPullsAtOnceThroughOneClient) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    const std::string refs[] = {real.image("sim", "1"), real.image("sim", "2"), real.image("node", "1")};
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    // Threads take refs[n % 3], so sim:1 and sim:2 are pulled three times each and node:1 twice,
    // all through one shared client.
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&, n] {
            std::string failure;
            try {
                const auto events = pull(client, refs[n % 3]);
                if (events.empty() || has_error(events)) failure = refs[n % 3] + ": no events or an error";
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // Threads push to the shared vector only under the mutex.
            std::lock_guard lock(mutex);
            if (!failure.empty()) failures.push_back(failure);
        });
    }
    for (std::thread& t : threads) t.join();
    // gtest evaluates the message only when the check fails, so front() is reached only when
    // failures holds an entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(RealEngine, AContainerWithAPortMappingServesIsListedLoggedAndStopped) {
    TARVO_REQUIRE_ENGINE(real);
    const engine::Client client(real.socket_path);
    // Not the image the other tests here pull again and again.
    const std::string ref = real.own_copy(real.image("sim", "1"));
    pull(client, ref);
    const std::string name = unique("sim-style");
    // The command writes one line to stdout and one to stderr, then runs httpd on container port
    // 1337. Host port 0 in the mapping leaves the choice of host port to the engine.
    const std::string id = client.create_container(
        {.image = ref,
         .cmd = {"sh", "-c", "echo serving; echo warming up >&2; exec httpd -f -p 1337 -h /www"},
         .env = {"IS_HISTORIAN_ENABLED=1"},
         .labels = {{"tarvo.test", name}},
         .ports = {{"1337/tcp", 0}}},
        name);
    // The destructor removes the container even when an ASSERT ends the test early. It swallows
    // errors because the container is already removed by the end of a passing run.
    struct Cleanup {
        const engine::Client& client;
        std::string id;
        ~Cleanup() {
            try {
                client.remove_container(id, true);
            } catch (...) {
            }
        }
    } cleanup{client, id};
    client.start_container(id);

    const Json info = client.inspect_container(name);
    EXPECT_EQ(info["State"]["Status"], "running");
    // The host port the engine picked is read back from the inspect record as a string.
    const std::string port = info["NetworkSettings"]["Ports"]["1337/tcp"][0]["HostPort"].get<std::string>();
    ASSERT_FALSE(port.empty());
    std::string body;
    // Polls for up to 50 tries, 100 ms apart, while httpd starts. Connection failures during that
    // time are swallowed.
    for (int i = 0; i < 50 && body.empty(); ++i) {
        try {
            const auto reply = http::send({.url = "http://127.0.0.1:" + port + "/", .timeout = 2s});
            if (reply.ok()) body = reply.body;
        } catch (const http::TransportError&) {
        }
        if (body.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(body, "sim:1\n");

    const auto listed = client.list_containers({{"label", {"tarvo.test=" + name}}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["Id"], id);
    // The listing gives the public port as an integer, while inspect gives it as a string, so they
    // are compared as text.
    EXPECT_EQ(std::to_string(listed[0]["Ports"][0]["PublicPort"].get<int>()), port);

    std::string out, err;
    // Each try clears both buffers and streams the log again, so a late try replaces a partial
    // read. Polling continues until both stdout and stderr have text.
    for (int i = 0; i < 50 && (out.empty() || err.empty()); ++i) {
        out.clear();
        err.clear();
        client.stream_container_logs(id, false, [&](engine::LogStream stream, std::string_view text) {
            (stream == engine::LogStream::out ? out : err).append(text);
        });
        if (out.empty() || err.empty()) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(out, "serving\n");
    EXPECT_EQ(err, "warming up\n");

    client.stop_container(id, 1s);
    EXPECT_EQ(client.inspect_container(id)["State"]["Status"], "exited");
    // Once stopped, the container is left out of the label-filtered listing, though inspect still
    // finds it.
    EXPECT_TRUE(client.list_containers({{"label", {"tarvo.test=" + name}}}).empty());
    client.stop_container(id, 1s);  // stopping a stopped container is no error
    client.remove_container(id);
    // After removal the engine no longer knows the id.
    EXPECT_THROW(client.inspect_container(id), engine::NotFound);
}

}  // namespace
