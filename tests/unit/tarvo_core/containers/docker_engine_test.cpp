/*
 * Exercises the engine Client against a fake engine on a Unix socket, covering streamed pulls and
 * builds whose JSON events go to a callback, image inspection, and container logs split into
 * standard output and standard error. It also checks which error each failure maps to: APIError
 * for an engine that answered with a refusal, NotFound for a missing image, DockerException for a
 * broken or unreachable connection, and Cancelled or exits::Interrupted for a stop. serve_pull
 * scripts a pull stream's events and how the stream ends. EngineFake gives each test a fake whose
 * routes are set before fake.start, and builds a new client from its socket path on each call.
 */
#include "tarvo_core/containers/docker_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "files/files.hpp"
#include "process/process.hpp"
#include "support/scoped_env.hpp"
#include "support/tar_listing.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/containers/build_context.hpp"

namespace {

namespace engine = tarvo_core::containers::docker_engine;
namespace build_context = tarvo_core::containers::build_context;
namespace fs = std::filesystem;
using engine::Json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using namespace std::chrono_literals;

// Streams `events` as the engine's pull stream; afterwards stalls until the
// fake stops, or cuts the connection, or just ends.
enum class After { end, stall, cut };

// events and after are copied into the handler, while fake is captured by reference because the
// stall polls fake.stopping().
void serve_pull(tarvo_fakes::FakeEngine& fake, std::vector<std::string> events, After after) {
    fake.route("POST", "/v1.41/images/create", "images.create", [&fake, events, after](const Request&) {
        return Reply::streamed("application/json", [&fake, events, after](const auto& write) {
            for (const std::string& event : events) write(event);
            if (after == After::stall) {
                while (!fake.stopping()) std::this_thread::sleep_for(10ms);
            }
            // Returning false for After::cut breaks the connection, which the client must report
            // as an error rather than as a complete stream.
            return after != After::cut;
        });
    });
}

class EngineFake : public ::testing::Test {
protected:
    std::vector<Json> pull(const engine::PullOptions& options = {}) {
        std::vector<Json> events;
        // Collects every event the pull hands to the callback, in order.
        client().pull("tarvo/sim", "1", options, [&](const Json& event) { events.push_back(event); });
        return events;
    }
    // A new Client on each call, all on the same socket.
    engine::Client client() { return engine::Client(fake.socket_path()); }

    tarvo_fakes::FakeEngine fake;
};

TEST_F(EngineFake, AnErrorInsideTheStreamIsHandedOnAsAnEvent) {
    // The second event is split across two writes, and the last one reports an engine error inside
    // a successful response.
    serve_pull(fake,
               {"{\"status\":\"Pulling fs layer\",\"id\":\"a\"}\r\n", "{\"status\":\"Downloading\",\"id\":\"a\",",
                "\"progressDetail\":{\"current\":5,\"total\":10}}\r\n",
                "{\"errorDetail\":{\"message\":\"disk full\"},\"error\":\"disk full\"}\r\n"},
               After::end);
    fake.start();
    const auto events = pull();
    // Three events: the split event is rejoined, and the error event is handed on rather than
    // thrown.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["status"], "Pulling fs layer");
    EXPECT_EQ(events[1]["progressDetail"]["total"], 10) << "an event split across chunks arrives whole";
    EXPECT_EQ(events[2]["error"], "disk full");
}

TEST_F(EngineFake, AStreamCutOffHalfWayIsAnEngineErrorAfterTheEventsBeforeIt) {
    // One complete event, then the connection breaks.
    serve_pull(fake, {"{\"status\":\"Pulling fs layer\",\"id\":\"a\"}\n"}, After::cut);
    fake.start();
    std::vector<Json> events;
    try {
        client().pull("tarvo/sim", "1", {}, [&](const Json& event) { events.push_back(event); });
        FAIL() << "the cut-off stream was taken as complete";
    } catch (const engine::APIError&) {
        FAIL() << "a broken stream is no refusal of the engine";
    } catch (const engine::DockerException&) {
    }
    // The event that came before the cut still reached the callback.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(EngineFake, ARefusalBeforeTheStreamIsAnApiErrorWithTheEnginesExplanation) {
    fake.route("POST", "/v1.41/images/create", "images.create", [](const Request&) {
        // A 500 status before any stream begins, with the explanation in the body's message field.
        return Reply::json({{"message", "registry unreachable"}}, 500);
    });
    fake.start();
    try {
        pull();
        FAIL() << "no error";
    } catch (const engine::NotFound&) {
        FAIL() << "a 500 is not a not-found";
    } catch (const engine::APIError& e) {
        EXPECT_EQ(e.status_code(), 500);
        EXPECT_EQ(e.explanation(), "registry unreachable");
    }
}

TEST_F(EngineFake, AStalledPullEndsPromptlyWhenCancelled) {
    serve_pull(fake, {"{\"status\":\"Pulling fs layer\",\"id\":\"a\"}\n"}, After::stall);
    fake.start();
    // cancel is polled through the cancelled option, and seen counts events so the cancel comes
    // only after the stream has begun.
    std::atomic<bool> cancel{false};
    std::atomic<int> seen{0};
    std::thread canceller([&] {
        while (seen.load() == 0) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);  // the stream is silent now
        cancel.store(true);
    });
    EXPECT_THROW(client().pull("tarvo/sim", "1", {.cancelled = [&] { return cancel.load(); }},
                               [&](const Json&) { seen.fetch_add(1); }),
                 engine::Cancelled);
    canceller.join();
    // Exactly one event came before the stall, and none came after the cancel.
    EXPECT_EQ(seen.load(), 1);
}

TEST_F(EngineFake, AStalledPullEndsOnCtrlC) {
    serve_pull(fake, {"{\"status\":\"Pulling fs layer\",\"id\":\"a\"}\n"}, After::stall);
    fake.start();
    std::thread interrupter([] {
        // The delay lets the pull reach its stall before the interrupt arrives.
        std::this_thread::sleep_for(300ms);
        exits::request_interrupt();
    });
    EXPECT_THROW(pull(), exits::Interrupted);
    interrupter.join();
    // Clears the flag so later tests start clean.
    exits::clear_interrupt();
}

TEST_F(EngineFake, AnErrorThrownByTheEventHandlerStopsThePullAndComesOut) {
    // The fake stalls after its two events, so only the handler's exception can end this pull.
    serve_pull(fake, {"{\"status\":\"a\",\"id\":\"1\"}\n", "{\"status\":\"b\",\"id\":\"1\"}\n"}, After::stall);
    fake.start();
    struct Stop {};
    int calls = 0;
    EXPECT_THROW(client().pull("tarvo/sim", "1", {},
                               [&](const Json&) {
                                   ++calls;
                                   throw Stop{};
                               }),
                 Stop);
    // The handler ran once: its exception ended the pull before the second event was handed on.
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineFake, EightPullsAtOnceThroughOneClientEachGetTheirOwnEvents) {
    fake.route("POST", "/v1.41/images/create", "images.create", [](const Request& req) {
        // Each pull's tag comes back as the id of every one of its events, so each event can be
        // traced to the pull that asked for it.
        const std::string tag = req.query_value("tag").value_or("");
        return Reply::streamed("application/json", [tag](const auto& write) {
            // 20 events with 2 ms gaps keep the eight streams overlapping in time.
            for (int i = 0; i < 20; ++i) {
                write("{\"status\":\"Downloading\",\"id\":\"" + tag + "\"}\n");
                std::this_thread::sleep_for(2ms);
            }
            return true;
        });
    });
    fake.start();
    // pull is called on this one const Client from all eight threads at once.
    const engine::Client shared = client();
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::map<std::string, int> counts;
    bool mixed = false;
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&, n] {
            const std::string tag = "t" + std::to_string(n);
            int count = 0;
            bool wrong = false;
            shared.pull("tarvo/sim", tag, {}, [&](const Json& event) {
                ++count;
                // Any event whose id is not this thread's tag means the streams got mixed.
                wrong = wrong || event["id"] != tag;
            });
            // counts and mixed are shared by all threads, so they are written under the mutex.
            std::lock_guard lock(mutex);
            counts[tag] = count;
            mixed = mixed || wrong;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(mixed);
    ASSERT_EQ(counts.size(), 8u);
    // Each pull received all 20 of its own events.
    for (const auto& [tag, count] : counts) EXPECT_EQ(count, 20) << tag;
}

TEST_F(EngineFake, InspectTellsNotFoundApartFromOtherFailures) {
    fake.route("GET", "/v1.41/images/{name*}/json", "images.inspect", [](const Request& req) {
        const std::string name = req.params.at("name");
        if (name == "broken:1") return Reply::json({{"message", "storage corrupt"}}, 500);
        if (name == "missing:1") return Reply::json({{"message", "No such image: missing:1"}}, 404);
        return Reply::text(R"({"Id":"sha256:1","RepoTags":["there:1","<none>:<none>"],"Created":"2024"})", 200,
                           "application/json");
    });
    fake.start();
    const auto image = client().inspect_image("there:1");
    EXPECT_EQ(image.id(), "sha256:1");
    // Of the two RepoTags entries, only "there:1" remains.
    EXPECT_EQ(image.tags, std::vector<std::string>{"there:1"});
    EXPECT_THROW(client().inspect_image("missing:1"), engine::NotFound);
    try {
        client().inspect_image("broken:1");
        FAIL() << "no error";
    } catch (const engine::NotFound&) {
        FAIL() << "a 500 is not a not-found";
    } catch (const engine::APIError& e) {
        EXPECT_EQ(e.status_code(), 500);
    }
}

TEST_F(EngineFake, NamesThatWouldChangeTheRequestAreRefused) {
    fake.start();
    // Each name would alter the request if placed in the URL: "../" climbs a level, "?" starts a
    // query, "#" starts a fragment, a blank breaks the path, a leading "/" doubles the slash, and
    // "%2e%2e" is an encoded "..". The client refuses each with invalid_argument.
    for (const char* bad : {"../containers/x", "a?b", "a#b", "a b", "/abs", "%2e%2e"})
        EXPECT_THROW(client().inspect_image(bad), std::invalid_argument) << bad;
}

// One frame of a log's multiplexed stream: 1 standard output, 2 standard error.
std::string frame(char stream, const std::string& text) {
    // The header is 8 bytes: the stream byte, three zero bytes, then the payload length as a
    // 32-bit big-endian number. "hello\n" gives 1,0,0,0,0,0,0,6.
    const auto n = static_cast<uint32_t>(text.size());
    return std::string{stream, 0, 0, 0, char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + text;
}

TEST_F(EngineFake, LogsAreSplitIntoTheirTwoStreams) {
    fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [](const Request&) {
        // Three frames: "hello\n" on out, "oops\n" on err, "bye\n" on out.
        return Reply::text(frame(1, "hello\n") + frame(2, "oops\n") + frame(1, "bye\n"), 200,
                           "application/vnd.docker.multiplexed-stream");
    });
    fake.start();
    std::string out, err;
    client().stream_container_logs("sim-1", false, [&](engine::LogStream stream, std::string_view text) {
        (stream == engine::LogStream::out ? out : err).append(text);
    });
    EXPECT_EQ(out, "hello\nbye\n");
    EXPECT_EQ(err, "oops\n");
    // container_logs joins both streams in the order their frames came.
    EXPECT_EQ(client().container_logs("sim-1"), "hello\noops\nbye\n");
}

// However the engine's writes split the log, the two streams come out whole;
// a container with a terminal sends plain text, which passes as it is.
TEST_F(EngineFake, LogsAreSplitIntoTheirStreamsHoweverTheWritesCutThem) {
    // Bytes later on that would read as a frame's header are text all the same.
    const std::string plain = "hello\n" + frame(1, "") + "oops\n";
    const struct {
        const char* name;
        std::string body;
        std::string out;
        std::string err;
    } cases[] = {
        {"frames", frame(1, "hello\n") + frame(2, "") + frame(2, "oops\n") + frame(1, "bye\n"), "hello\nbye\n",
         "oops\n"},
        {"plain text", plain, plain, ""},
        {"plain text shorter than a header", "ok\n", "ok\n", ""},
    };
    // body and write_size are captured by reference, so each pass of the loop below changes what
    // the next request serves.
    std::string body;
    std::size_t write_size = 1;
    fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [&](const Request&) {
        return Reply::streamed("application/vnd.docker.multiplexed-stream", [&](const auto& write) {
            // Writes the body in pieces of write_size bytes; the last piece may be shorter.
            for (std::size_t at = 0; at < body.size(); at += write_size) write(body.substr(at, write_size));
            return true;
        });
    });
    fake.start();
    for (const auto& c : cases) {
        body = c.body;
        // Writes of 1 and 3 bytes split every frame header, and the body's full size sends it in
        // one write. For "ok\n", that full size is 3 bytes, fewer than a header's 8.
        for (const std::size_t size : {std::size_t{1}, std::size_t{3}, c.body.size()}) {
            write_size = size;
            std::string out, err;
            client().stream_container_logs("sim-1", false, [&](engine::LogStream stream, std::string_view text) {
                (stream == engine::LogStream::out ? out : err).append(text);
            });
            EXPECT_EQ(out, c.out) << c.name << ", writes of " << size;
            EXPECT_EQ(err, c.err) << c.name << ", writes of " << size;
        }
    }
}

// A frame's bytes are handed on as they come: a long line in one frame is
// never held whole.
TEST_F(EngineFake, AFrameIsHandedOnAsItsBytesCome) {
    // 100000 bytes on one line, so a client that held a frame until its end would hold all of
    // them.
    const std::string first(100000, 'x');
    const std::string rest = " Traceback: [bad]\n";
    std::atomic<bool> first_seen = false;
    std::atomic<bool> waited_out = false;
    fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [&](const Request&) {
        return Reply::streamed("application/vnd.docker.multiplexed-stream", [&](const auto& write) {
            const std::string whole = frame(2, first + rest);
            // Sends everything but the tail: the header announces the full length, yet only the
            // first part arrives.
            write(whole.substr(0, whole.size() - rest.size()));
            // The safety net: the rest comes anyway when the client holds what came.
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (!first_seen && !fake.stopping() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(10ms);
            // Set when the wait ran out before the client had handed on the first part.
            waited_out = !first_seen;
            write(rest);
            return true;
        });
    });
    fake.start();
    std::string err;
    client().stream_container_logs("sim-1", false, [&](engine::LogStream stream, std::string_view text) {
        EXPECT_EQ(stream, engine::LogStream::err);
        err.append(text);
        // first_seen is set once the whole first part has been handed on, while the frame's tail
        // is still unsent.
        if (err.size() >= first.size()) first_seen = true;
    });
    // False means the first part reached the callback before its frame was complete.
    EXPECT_FALSE(waited_out);
    EXPECT_EQ(err, first + rest);
}

// An engine still writing the log of a container that ended: a plain read
// gets what is written so far, a follow gets the rest as it comes, until the
// engine closes the log or, when something holds it open, never.
TEST_F(EngineFake, TheLogOfAContainerThatEndedIsReadToItsEnd) {
    // The handler's own: a log held open is still served after the test body returns.
    const auto after = std::make_shared<std::atomic<After>>(After::end);
    fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [this, after](const Request& r) {
        // A plain read gets only the first frame; a follow also gets the traceback, standing for
        // what the engine writes later.
        const bool follow = r.query_value("follow") == "true";
        return Reply::streamed("application/vnd.docker.multiplexed-stream", [this, after, follow](const auto& write) {
            // In one write, so the rest comes with the first bytes however late the fake runs.
            write(frame(1, "loading\n") + (follow ? frame(2, "Traceback: [bad]\n") : ""));
            while (*after == After::stall && !fake.stopping()) std::this_thread::sleep_for(10ms);
            return true;
        });
    });
    fake.start();
    for (const After ending : {After::end, After::stall}) {
        *after = ending;
        std::string log;
        // For both endings the call must return with the whole log, including when the stream
        // stays open.
        client().stream_ended_container_logs("sim-1",
                                             [&](engine::LogStream, std::string_view text) { log.append(text); });
        EXPECT_EQ(log, "loading\nTraceback: [bad]\n") << (ending == After::end ? "closed" : "held open");
    }
    // Every request stream_ended_container_logs made was a follow.
    for (const Request& call : fake.calls("containers.logs")) EXPECT_EQ(call.query_value("follow"), "true");
}

// An engine slow to answer, as on a loaded machine: the patience runs from
// the log's first bytes, so the log is not given up before it comes.
TEST_F(EngineFake, TheLogOfAContainerThatEndedIsWaitedForFromAnEngineSlowToAnswer) {
    fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [](const Request&) {
        return Reply::text(frame(1, "loading\n") + frame(2, "Traceback: [bad]\n"), 200,
                           "application/vnd.docker.multiplexed-stream");
    });
    // Delays the answer by twice k_output_end_patience, so a patience counted from the request
    // would run out before the first bytes arrive.
    fake.delay("containers.logs", 2 * process::k_output_end_patience);
    fake.start();
    std::string log;
    client().stream_ended_container_logs("sim-1", [&](engine::LogStream, std::string_view text) { log.append(text); });
    EXPECT_EQ(log, "loading\nTraceback: [bad]\n");
}

TEST_F(EngineFake, ABuildSendsTheContextArchiveAsItLiesOnDisk) {
    const tarvo_test::TempDir project;
    const tarvo_test::TempDir tmp;
    const tarvo_test::ScopedEnv env{{"TMPDIR", tmp.path().string()}};
    // 3u << 20 is 3 × 1048576 = 3145728 bytes.
    files::write_atomically(project.path() / "sim.py", std::string(3u << 20, 's'));
    files::write_atomically(project.path() / "data" / "table.csv", "a,b\n1,2\n");
    Request received;
    // Copies the whole request so its headers, query and body can be checked after the build.
    fake.route("POST", "/v1.41/build", "images.build", [&](const Request& request) {
        received = request;
        return Reply::streamed("application/json", [](const auto& write) {
            write("{\"stream\":\"Successfully built\"}\r\n");
            return true;
        });
    });
    fake.start();

    std::string on_disk;
    {
        // The context lives only inside this block, so removal of the archive can be checked
        // afterwards.
        const auto context = build_context::tar_folder(project.path(), {{"Dockerfile", "FROM base\n"}});
        on_disk = files::read_file(context.path());
        std::vector<Json> events;
        client().build_image(context.path(), {.tag = "localhost/built:1", .dockerfile = "Dockerfile"},
                             [&](const Json& event) { events.push_back(event); });
        ASSERT_EQ(events.size(), 1u);
    }
    EXPECT_EQ(received.header("content-type"), "application/x-tar");
    EXPECT_EQ(received.query_value("dockerfile"), "Dockerfile");
    // The request body must match the archive on disk byte for byte.
    EXPECT_TRUE(received.body == on_disk) << received.body.size() << " of " << on_disk.size() << " bytes";
    // Written under tmp so the tar helper can read it back, then removed so the final emptiness
    // check concerns only the context's own folder.
    files::write_atomically(tmp.path() / "sent.tar", received.body);
    const auto entries = tarvo_test::read_tar_gz(tmp.path() / "sent.tar");
    EXPECT_EQ(entries.at("sim.py").content.size(), 3u << 20);
    EXPECT_EQ(entries.at("data/table.csv").content, "a,b\n1,2\n");
    EXPECT_EQ(entries.at("Dockerfile").content, "FROM base\n");
    fs::remove(tmp.path() / "sent.tar");
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty()) << "the archive outlived the build";
}

TEST(Engine, AnEngineThatIsNotThereIsAnEngineErrorNotANotFound) {
    const tarvo_test::TempDir dir;
    // A socket path inside an empty folder, so nothing listens there.
    const engine::Client client((dir.path() / "no.sock").string());
    try {
        client.inspect_image("sim:1");
        FAIL() << "no error";
    } catch (const engine::APIError&) {
        FAIL() << "an unreachable engine answered nothing";
    } catch (const engine::DockerException& e) {
        // The error names the socket path that could not be reached.
        EXPECT_NE(std::string(e.what()).find("no.sock"), std::string::npos) << e.what();
    }
}

TEST(Engine, TheClientFollowsDockerHost) {
    // nullopt unsets DOCKER_HOST, and the client then uses /var/run/docker.sock.
    tarvo_test::ScopedEnv env{{"DOCKER_HOST", std::nullopt}};
    EXPECT_EQ(engine::Client::from_env().socket_path(), "/var/run/docker.sock");
    env.set("DOCKER_HOST", "unix:///tmp/x/engine.sock");
    EXPECT_EQ(engine::Client::from_env().socket_path(), "/tmp/x/engine.sock");
    for (const char* other : {"tcp://10.0.0.1:2375", "unix://", "ssh://host"}) {
        env.set("DOCKER_HOST", other);
        EXPECT_THROW(engine::Client::from_env(), engine::DockerException) << other;
    }
}

}  // namespace
