/*
 * Tests the controller service's job reports against the fake platform. Statuses and the unhealthy
 * mark go out with the job's bearer token. A refused token or an empty job id raises an error, and
 * the heartbeat thread beats on its own until the service is destroyed. The fixture registers
 * job-1 with token tok before the platform starts.
 */
#include "tarvo_api/controller/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_platform.hpp"

namespace {

using tarvo_api::controller::service::ControllerError;
using tarvo_api::controller::service::ControllerService;
using tarvo_api::controller::service::JobStatusEnum;
using Json = tarvo_fakes::FakePlatform::Json;
using testing::HasSubstr;

class Controller : public testing::Test {
protected:
    void SetUp() override {
        platform.update([](Json& state) { state["jobTokens"] = {{"job-1", "tok"}}; });
        platform.start();
    }
    tarvo_fakes::FakePlatform platform{Json::parse(R"({"tokens": []})")};
};

TEST_F(Controller, ReportsStatusesAndTheUnhealthyMarkWithTheJobToken) {
    ControllerService controller({.url = platform.url() + "/controller", .token = "tok"});
    controller.set_job_id("job-1");
    controller.send_status(JobStatusEnum::STARTING);
    controller.send_status(JobStatusEnum::FAILED);
    controller.mark_unhealthy();
    EXPECT_EQ(platform.state()["jobReports"]["job-1"], Json::parse(R"(["STARTING", "FAILED"])"));
    EXPECT_EQ(platform.state()["unhealthy"], Json::parse(R"(["job-1"])"));
    EXPECT_EQ(platform.calls("controller.status").at(0).header("authorization"), "Bearer tok");
}

// A 401 becomes a ControllerError whose message leaves out the token. An empty job id throws
// invalid_argument before any request, so only the refused call is recorded.
TEST_F(Controller, RefusalsAndEmptyIdsNeverPassSilently) {
    ControllerService wrong({.url = platform.url() + "/controller", .token = "other"});
    wrong.set_job_id("job-1");
    try {
        wrong.send_status(JobStatusEnum::DONE);
        ADD_FAILURE() << "sent";
    } catch (const ControllerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("refused the job's status (HTTP 401)"));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("other")));
    }
    ControllerService nameless({.url = platform.url() + "/controller", .token = "tok"});
    nameless.set_job_id("");
    EXPECT_THROW(nameless.send_status(JobStatusEnum::STARTING), std::invalid_argument);
    EXPECT_EQ(platform.calls("controller.status").size(), 1u);
}

TEST_F(Controller, TheHeartbeatBeatsOnItsOwnUntilTheServiceGoes) {
    {
        ControllerService controller(
            {.url = platform.url() + "/controller", .token = "tok", .heartbeat_period = std::chrono::milliseconds(20)});
        controller.set_job_id("job-1");
        controller.start_heartbeat_thread();
        controller.start_heartbeat_thread();  // once only
        // Waits up to 5 seconds (500 × 10ms) for at least three beats at the 20ms period.
        for (int i = 0; i < 500 && platform.state()["heartbeats"].value("job-1", 0) < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(controller.failed_heartbeats(), 0);
    }
    const int beats = platform.state()["heartbeats"]["job-1"];
    EXPECT_GE(beats, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(platform.state()["heartbeats"]["job-1"], beats);  // joined: no beat after the service went

    ControllerService refused(
        {.url = platform.url() + "/controller", .token = "wrong", .heartbeat_period = std::chrono::milliseconds(20)});
    refused.set_job_id("job-1");
    EXPECT_THROW(refused.start_heartbeat_thread(), ControllerError);  // the first beat's failure is raised
}

}  // namespace
