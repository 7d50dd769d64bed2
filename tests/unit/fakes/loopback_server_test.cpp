/*
 * Checks that a LoopbackServer cannot start on a port another one already listens on: start throws
 * runtime_error, and the first server alone keeps answering on that port.
 */
#include "fakes/loopback_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http.hpp"

namespace {

TEST(LoopbackServer, APortIsNeverShared) {
    tarvo_fakes::LoopbackServer first;
    first.server().Get("/who",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("first", "text/plain"); });
    first.start();

    tarvo_fakes::LoopbackServer second;
    second.server().Get(
        "/who", [](const httplib::Request&, httplib::Response& res) { res.set_content("second", "text/plain"); });
    EXPECT_THROW(second.start(first.port()), std::runtime_error);
    // Asked 20 times, so that any request answered by the second server on a shared port would
    // show up.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(http::send({.url = first.url() + "/who"}).body, "first");
}

}  // namespace
