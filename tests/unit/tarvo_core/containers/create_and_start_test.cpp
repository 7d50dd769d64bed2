// A container made to be started is never left behind when its start fails
// or is cut short, against a fake engine that records what it was asked.

#include <gtest/gtest.h>

#include <chrono>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "tarvo_core/containers/docker.hpp"
#include "tarvo_core/containers/docker_engine.hpp"

namespace {

namespace docker = tarvo_core::containers::docker;
namespace engine = tarvo_core::containers::docker_engine;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using namespace std::chrono_literals;

// Fixture whose fake engine answers create with the id made-1 and accepts any remove; each test
// adds its own start route.
class CreateAndStart : public testing::Test {
protected:
    CreateAndStart() {
        // Tests may replace this route before create_and_start starts the fake.
        fake.route("POST", "/v1.41/containers/create", "containers.create", [](const Request&) {
            return Reply::json({{"Id", "made-1"}}, 201);
        });
        fake.route("DELETE", "/v1.41/containers/{id}", "containers.remove",
                   [](const Request&) { return Reply::no_content(); });
    }
    // Clears the interrupt flag that some tests leave set on purpose, so it does not reach later
    // tests.
    ~CreateAndStart() override { exits::clear_interrupt(); }

    std::string create_and_start() {
        // The fake starts only here, so each test can add or replace routes first.
        fake.start();
        return docker::create_and_start(engine::Client(fake.socket_path()), {.image = "tarvo/sim:1"}, "");
    }

    // The ids the engine was asked to remove.
    std::vector<std::string> removed() const {
        std::vector<std::string> ids;
        // Reads the id path parameter of each recorded remove call, in call order.
        for (const Request& call : fake.calls("containers.remove")) ids.push_back(call.params.at("id"));
        return ids;
    }

    tarvo_fakes::FakeEngine fake;
};

TEST_F(CreateAndStart, AContainerThatStartsIsKept) {
    fake.route("POST", "/v1.41/containers/{id}/start", "containers.start",
               [](const Request&) { return Reply::no_content(); });
    EXPECT_EQ(create_and_start(), "made-1");
    EXPECT_TRUE(removed().empty());
}

TEST_F(CreateAndStart, AContainerThatFailsToStartIsRemovedAndTheEnginesErrorComesOut) {
    fake.route("POST", "/v1.41/containers/{id}/start", "containers.start", [](const Request&) {
        return Reply::json({{"message", "no such network"}}, 500);
    });
    EXPECT_THROW(create_and_start(), engine::APIError);
    // The id taken from the create reply is the one removed.
    EXPECT_EQ(removed(), std::vector<std::string>{"made-1"});
}

TEST_F(CreateAndStart, ACtrlCWhileItStartsStillRemovesIt) {
    // Captures this so the handler can reach fake.
    fake.route("POST", "/v1.41/containers/{id}/start", "containers.start", [this](const Request&) {
        exits::request_interrupt();
        fake.pause(10s);  // the client gives up on the start first
        return Reply::no_content();
    });
    EXPECT_THROW(create_and_start(), exits::Interrupted);
    EXPECT_EQ(removed(), std::vector<std::string>{"made-1"});
    EXPECT_TRUE(exits::interrupt_requested()) << "the stop is put back for the caller";
}

TEST_F(CreateAndStart, ACtrlCWhileTheEngineMakesItStillRemovesIt) {
    // Replaces the fixture's create route, raising the interrupt while the engine is still
    // answering.
    fake.route("POST", "/v1.41/containers/create", "containers.create", [this](const Request&) {
        exits::request_interrupt();
        fake.pause(300ms);  // made, but not yet told
        return Reply::json({{"Id", "made-1"}}, 201);
    });
    // After an interrupt during create, start is not expected to be requested; the container is
    // removed instead.
    fake.forbid("containers.start");
    EXPECT_THROW(create_and_start(), exits::Interrupted);
    // The container is still removed by the id that arrived after the interrupt.
    EXPECT_EQ(removed(), std::vector<std::string>{"made-1"});
    EXPECT_TRUE(exits::interrupt_requested()) << "the stop is put back for the caller";
}

}  // namespace
