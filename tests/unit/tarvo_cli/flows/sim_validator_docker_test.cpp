// sim validate --docker against a fake engine: whichever way a run ends, it
// removes what it made and nothing else, the image once the build made it and
// the container once it was created.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "fakes/served_sims.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"
#include "support/term_capture.hpp"
#include "tarvo_cli/flows/sim_validator.hpp"

namespace {

namespace sim = tarvo_cli::flows::sim;
using sim::Json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// What the engine streams after the events: nothing (the reply ends), a
// silence that lasts until the engine stops, or a cut connection.
enum class After { end, stall, cut };

// An engine that serves a whole run: the base image pulled, the project
// built, its container made, started and reported running on `host_port`.
struct Engine {
    // env is built after fake because members initialize in declaration order, so
    // fake.docker_host() is ready when DOCKER_HOST is set from it; the base image set here is the
    // one the build's first step names.
    tarvo_fakes::FakeEngine fake;
    tarvo_test::ScopedEnv env{{"DOCKER_HOST", fake.docker_host()}, {"TARVO_SIM_BASE_IMAGE", "tarvo/sim-base:1"}};

    explicit Engine(int host_port) {
        // These routes make the whole run succeed; each case's arrange registers a route again, or
        // refuses an operation, before fake.start() is called.
        fake.route("GET", "/v1.41/_ping", "engine.ping", [](const Request&) { return Reply::text("OK"); });
        // Every image inspect answers 404, so the run finds no base image and goes on to pull it.
        fake.route("GET", "/v1.41/images/{name*}/json", "images.inspect", [](const Request&) {
            return Reply::json({{"message", "no such image"}}, 404);
        });
        fake.route("POST", "/v1.41/images/create", "images.pull",
                   events({{{"status", "Pulling fs layer"}, {"id", "a1"}}}, After::end));
        // The "aux" event carries the made image's ID; a case that cuts the stream after it still
        // expects the image to be removed, while one that fails before it expects no removal.
        fake.route("POST", "/v1.41/build", "images.build",
                   events({{{"stream", "Step 1/7 : FROM tarvo/sim-base:1\n"}},
                           {{"aux", {{"ID", "sha256:made"}}}},
                           {{"stream", "Successfully built made\n"}}},
                          After::end));
        // The container id "c1" is what the removals show as "container c1".
        fake.route("POST", "/v1.41/containers/create", "containers.create", [](const Request&) {
            return Reply::json({{"Id", "c1"}}, 201);
        });
        fake.route("POST", "/v1.41/containers/{id}/start", "containers.start",
                   [](const Request&) { return Reply::no_content(); });
        fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect",
                   [host_port](const Request&) { return Reply::json(container(true, host_port)); });
        fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs",
                   [](const Request&) { return Reply::text("serving\n", 200, "application/octet-stream"); });
        fake.route("DELETE", "/v1.41/containers/{id}", "containers.remove",
                   [](const Request&) { return Reply::no_content(); });
        // Image removal answers with an empty JSON array.
        fake.route("DELETE", "/v1.41/images/{name*}", "images.remove",
                   [](const Request&) { return Reply::json(Json::array()); });
    }

    // The container's inspect record, its port 1337 published on `host_port`.
    static Json container(bool running, int host_port) {
        // A stopped container reports exit code 3, which the second test expects in its message;
        // the moniker label names the "1337/tcp" key that the Ports map is read by.
        return {{"Id", "c1"},
                {"Name", "/c1"},
                {"Config", {{"Labels", {{"tarvo.moniker_port", "1337/tcp"}}}}},
                {"State", {{"Running", running}, {"ExitCode", running ? 0 : 3}}},
                {"NetworkSettings",
                 {{"Ports", {{"1337/tcp", {{{"HostIp", "127.0.0.1"}, {"HostPort", std::to_string(host_port)}}}}}}}}};
    }

    // A reply streaming `streamed` as the engine's JSON lines, then `after`.
    tarvo_fakes::HttpPeer::Handler events(std::vector<Json> streamed, After after) {
        // The handler captures this to poll fake.stopping(), and copies the events and ending so
        // each request streams the same lines.
        return [this, streamed, after](const Request&) {
            return Reply::streamed("application/json", [this, streamed, after](const auto& write) {
                // Each event is one JSON line ended by "\r\n", as the engine streams them.
                for (const Json& event : streamed) write(event.dump() + "\r\n");
                while (after == After::stall && !fake.stopping()) std::this_thread::sleep_for(10ms);
                // A stall waits in 10 ms steps until the fake stops, so the run gets no further
                // reply; returning false is how a cut is asked of the stream, true lets it end
                // normally.
                return after != After::cut;
            });
        };
    }

    // A handler that asks to stop, as Ctrl-C does, then answers as `then` does.
    static tarvo_fakes::HttpPeer::Handler ctrl_c_then(tarvo_fakes::HttpPeer::Handler then) {
        return [then](const Request& request) {
            // The interrupt is flagged before the reply is made, so the run sees it while it waits
            // on this call; the test clears the flag after each case.
            exits::request_interrupt();
            return then(request);
        };
    }

    // The removals the run sent, in order; the image this run built is "image".
    std::vector<std::string> removals() const {
        // The built tag is the "t" query of the first build call, or empty when no build was sent.
        const auto builds = fake.calls("images.build");
        const std::string built = builds.empty() ? "" : builds.front().query_value("t").value_or("");
        std::vector<std::string> sent;
        // The journal keeps call order, so the list shows the container going before the image;
        // removing the built tag shows as "image", any other name shows with it and so fails the
        // expected list.
        for (const Request& call : fake.journal()) {
            if (call.operation == "containers.remove") sent.push_back("container " + call.params.at("id"));
            if (call.operation == "images.remove")
                sent.push_back(call.params.at("name") == built ? "image" : "image " + call.params.at("name"));
        }
        return sent;
    }
};

// A run either returns a verdict, throws SimValidationError, or throws Interrupted.
enum class Ending { verdict, validation_error, interrupted };

TEST(ValidateInDocker, EveryWayARunEndsRemovesWhatItMadeAndNothingElse) {
    const tarvo_test::ServedReferenceSim served;
    const int serving_port = std::stoi(served.address().substr(served.address().rfind(':') + 1));
    // Where nothing answers, held so that no other program's sim can answer there either.
    const tarvo_test::RefusingPort silent;
    const Json refused = {{"message", "refused"}};
    struct Case {
        const char* name;
        std::function<void(Engine&)> arrange;
        Ending ending;
        std::vector<std::string> removals;
        // A case with 0 builds an Engine(0), where no sim answers.
        int host_port = 0;  // where the container's sim answers; none when 0
    };
    const std::vector<Case> cases = {
        {"the base image is not found",
         [&](Engine& e) {
             // A 404 pull fails before any build, so nothing is made and nothing is removed.
             e.fake.refuse("images.pull", 404, {{"message", "manifest unknown"}});
         },
         Ending::validation_error,
         {}},
        {"the base image's pull reports an error",
         [](Engine& e) {
             e.fake.route("POST", "/v1.41/images/create", "images.pull",
                          e.events({{{"error", "unauthorized"}}}, After::end));
         },
         Ending::validation_error,
         {}},
        {"Ctrl-C while the base image is pulled",
         [](Engine& e) {
             e.fake.route("POST", "/v1.41/images/create", "images.pull",
                          Engine::ctrl_c_then(e.events({{{"status", "Downloading"}}}, After::stall)));
         },
         Ending::interrupted,
         {}},
        {"the engine refuses the build",
         [&](Engine& e) { e.fake.refuse("images.build", 500, refused); },
         Ending::validation_error,
         {}},
        // The tag is not this run's: an image from before the run may carry it.
        {"the build fails half-way",
         [](Engine& e) {
             e.fake.route(
                 "POST", "/v1.41/build", "images.build",
                 e.events({{{"stream", "Step 4/7 : COPY . /sim\n"}}, {{"error", "COPY failed: no space left"}}},
                          After::end));
         },
         Ending::validation_error,
         {}},
        {"Ctrl-C during the build",
         [](Engine& e) {
             e.fake.route("POST", "/v1.41/build", "images.build",
                          Engine::ctrl_c_then(e.events({{{"stream", "Step 1/7 : FROM x\n"}}}, After::stall)));
         },
         Ending::interrupted,
         {}},
        {"the build's stream breaks after the engine made the image",
         [](Engine& e) {
             // The stream is cut after the aux event, so the image exists and must be removed
             // although the build did not finish.
             e.fake.route(
                 "POST", "/v1.41/build", "images.build",
                 e.events({{{"stream", "Step 7/7 : CMD x\n"}}, {{"aux", {{"ID", "sha256:made"}}}}}, After::cut));
         },
         Ending::validation_error,
         {"image"}},
        {"the container cannot be made",
         [&](Engine& e) { e.fake.refuse("containers.create", 500, refused); },
         Ending::validation_error,
         {"image"}},
        {"the container does not start",
         [&](Engine& e) { e.fake.refuse("containers.start", 500, refused); },
         Ending::validation_error,
         {"container c1", "image"}},
        {"the sim's container ends before it serves",
         [&](Engine& e) {
             // The handler captures silent by reference; it outlives the engine, which is made
             // inside the loop.
             e.fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect",
                          [&](const Request&) { return Reply::json(Engine::container(false, silent.port())); });
         },
         Ending::validation_error,
         {"container c1", "image"}},
        {"Ctrl-C while the sim starts",
         [&](Engine& e) {
             // The container is running but its port is silent, so the run is still waiting for
             // the sim when the interrupt arrives.
             e.fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect",
                          Engine::ctrl_c_then(
                              [&](const Request&) { return Reply::json(Engine::container(true, silent.port())); }));
         },
         Ending::interrupted,
         {"container c1", "image"}},
        {"the sim is validated", [](Engine&) {}, Ending::verdict, {"container c1", "image"}, serving_port},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh project, captured streams and engine, so no journal or route
        // carries over into the next.
        const tarvo_test::SimProjectDir project = tarvo_test::SimProjectDir::serving({"/bin/sim", "{port}"});
        const tarvo_test::CapturedStandardStreams streams;
        Engine engine(c.host_port);
        c.arrange(engine);
        // The fake starts only after arrange, so the replaced routes are the ones served.
        engine.fake.start();
        tarvo_cli::flows::sim_validation::SimValidationReport report(project.path().string(), "Docker", Json::object());
        // Stays verdict only when validate_in_docker returns without throwing.
        Ending ending = Ending::verdict;
        try {
            EXPECT_EQ(sim::validate_in_docker(project.path().string(), {}, report).first, true) << c.name;
        } catch (const sim::SimValidationError&) {
            ending = Ending::validation_error;
        } catch (const exits::Interrupted&) {
            ending = Ending::interrupted;
        }
        // Cleared on every case, so a flag set by an interrupted case cannot end the next one.
        exits::clear_interrupt();
        EXPECT_EQ(ending, c.ending) << c.name;
        EXPECT_EQ(engine.removals(), c.removals) << c.name;
        // A "Could not" on standard error marks a removal that failed.
        EXPECT_THAT(streams.err(), Not(HasSubstr("Could not"))) << c.name << ": a clean-up failed";
        engine.fake.stop();
    }
}

// An engine that reports the container ended while it still writes its log: a
// plain read of the log gets only what is written so far.
TEST(ValidateInDocker, ASimWhoseContainerEndsBeforeItServesShowsItsLastLines) {
    const tarvo_test::SimProjectDir project = tarvo_test::SimProjectDir::serving({"/bin/sim", "{port}"});
    const tarvo_test::CapturedStandardStreams streams;
    // Engine(0): nothing is meant to answer as the sim.
    Engine engine(0);
    const tarvo_test::RefusingPort silent;
    // Inspect always reports the container stopped with exit code 3.
    engine.fake.route("GET", "/v1.41/containers/{id}/json", "containers.inspect",
                      [port = silent.port()](const Request&) { return Reply::json(Engine::container(false, port)); });
    engine.fake.route("GET", "/v1.41/containers/{id}/logs", "containers.logs", [](const Request& r) {
        // Only a followed read returns the whole log; a plain read gets "loading\n", so the
        // expected Traceback line shows the run waits for the log to end.
        const bool follow = r.query_value("follow") == "true";
        return Reply::text(follow ? "loading\nTraceback: [bad]\n" : "loading\n", 200, "application/octet-stream");
    });
    engine.fake.start();
    tarvo_cli::flows::sim_validation::SimValidationReport report(project.path().string(), "Docker", Json::object());
    try {
        (void)sim::validate_in_docker(project.path().string(), {}, report);
        // Reaching here means the run returned instead of throwing.
        ADD_FAILURE() << "validated";
    } catch (const sim::SimValidationError& e) {
        EXPECT_THAT(e.what(), HasSubstr("its container exited with status 3; its last output:\nloading\n"
                                        "Traceback: [bad]"));
    }
    // The report keeps the same full log under "sim".
    EXPECT_THAT(report.logs["sim"], HasSubstr("loading\nTraceback: [bad]"));
    engine.fake.stop();
}

}  // namespace
