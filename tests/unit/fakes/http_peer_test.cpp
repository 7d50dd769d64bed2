/*
 * Tests the HttpPeer fake server through a Peer with two routes. Requests are matched to
 * operations by path patterns whose named segments arrive decoded. Each request is written to a
 * journal that can be searched by operation and parameters. Scripted replies, refusals and delays
 * apply to an operation ahead of its route. Strict checks for unmatched requests, unused scripts
 * or delays and forbidden calls become nonfatal test failures, reported by verify() or when the
 * peer goes away, unless lenient() was called.
 */
#include "fakes/http_peer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "http/http.hpp"

namespace {

using tarvo_fakes::HttpPeer;
using tarvo_fakes::Json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using testing::ElementsAre;
using testing::Pair;

// A peer with two operations: one names its thing, one echoes what it received.
class Peer : public HttpPeer {
public:
    // The reply passed to the base is what a request matching no route gets, here a 404.
    Peer() : HttpPeer("test peer", Reply::json({{"detail", "Not Found"}}, 404)) {
        route("GET", "/things/{thing}", "things.get", [](const Request& r) {
            return Reply::json({{"thing", r.params.at("thing")}});
        });
        // {rest*} takes all the remaining segments, slashes included, so "/one/two" yields
        // "one/two"; fields holds the parsed JSON body.
        route("POST", "/things/{thing}/parts/{rest*}", "parts.make", [](const Request& r) {
            return Reply::json({{"thing", r.params.at("thing")}, {"rest", r.params.at("rest")}, {"fields", r.fields}});
        });
        // Started only after all routes are registered.
        start();
    }
    ~Peer() override { stop(); }

    http::Response get(const std::string& path) const { return http::send({.url = url() + path}); }
};

TEST(HttpPeer, PatternsNameDecodedSegmentsAndTheJournalNamesTheOperation) {
    Peer peer;
    // %2F decodes to a slash inside the one segment, so it still matches {thing}; in the query, +
    // becomes a space.
    EXPECT_EQ(Json::parse(peer.get("/things/a%2Fb%20c?x=1&y=two+words").body)["thing"], "a/b c");
    http::Request post{.method = "POST", .url = peer.url() + "/things/t/parts/one/two"};
    post.headers.emplace_back("Content-Type", "application/json");
    post.body = R"({"n": 2})";
    EXPECT_EQ(Json::parse(http::send(post).body), (Json{{"thing", "t"}, {"rest", "one/two"}, {"fields", {{"n", 2}}}}));

    const auto journal = peer.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].operation, "things.get");
    // The journal keeps the path as sent, still encoded, while params and query hold decoded
    // values.
    EXPECT_EQ(journal[0].path, "/things/a%2Fb%20c");
    EXPECT_THAT(journal[0].query, ElementsAre(Pair("x", "1"), Pair("y", "two words")));
    EXPECT_EQ(journal[1].operation, "parts.make");
    // calls() matches both the operation and the decoded parameter values.
    EXPECT_EQ(peer.calls("things.get", {{"thing", "a/b c"}}).size(), 1u);
    EXPECT_TRUE(peer.calls("things.get", {{"thing", "other"}}).empty());
}

// Replies queued for an operation are used in the order given: the script once, then the refusal
// twice, then the route's handler again. The unused parts.make script is listed in problems(), and
// lenient() at the end keeps it from failing the test when the peer goes away.
TEST(HttpPeer, ScriptsAreUsedOnceEachInOrderThenTheRouteAnswersAgain) {
    Peer peer;
    peer.script("things.get", Reply::json({{"first", true}}));
    peer.refuse("things.get", 503, {{"detail", "busy"}}, 2);
    peer.script("parts.make", Reply::text("not this one"));
    const auto status_of = [&] { return peer.get("/things/x").status; };
    // The scripted JSON comes back compact, with no spaces.
    EXPECT_EQ(peer.get("/things/x").body, R"({"first":true})");
    EXPECT_EQ(status_of(), 503);
    EXPECT_EQ(status_of(), 503);
    EXPECT_EQ(peer.get("/things/x").body, R"({"thing":"x"})");
    EXPECT_THAT(peer.problems(), ElementsAre("a scripted reply of parts.make was never used (1 left)"));
    peer.lenient();
}

// Registering the same operation again replaces its handler instead of adding a second route.
TEST(HttpPeer, ARouteGivenAgainReplacesTheOperationsHandler) {
    Peer peer;
    peer.route("GET", "/things/{thing}", "things.get", [](const Request&) { return Reply::text("new", 200); });
    EXPECT_EQ(peer.get("/things/x").body, "new");
}

// Strictness: each of these fails the test when the peer goes away.
TEST(HttpPeer, AnUnmatchedRequestFailsTheTest) {
    // EXPECT_NONFATAL_FAILURE expects exactly one nonfatal failure containing the text from the
    // block; the peer is destroyed at the block's end, which is when the failure is reported.
    EXPECT_NONFATAL_FAILURE(
        {
            Peer peer;
            EXPECT_EQ(peer.get("/nowhere").status, 404);
        },
        "test peer: no route for GET /nowhere");
}

TEST(HttpPeer, AnUnusedScriptFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            Peer peer;
            peer.script("things.get", Reply::json({{"never", "sent"}}));
        },
        "test peer: a scripted reply of things.get was never used (1 left)");
}

TEST(HttpPeer, AnUnusedDelayFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            Peer peer;
            peer.delay("things.get", std::chrono::milliseconds(1));
        },
        "test peer: the delay of things.get was never used");
}

// The forbidden call still gets an answer, a 500, and is also reported as a failure.
TEST(HttpPeer, ACallOfAForbiddenOperationFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            Peer peer;
            peer.forbid("things.get");
            EXPECT_EQ(peer.get("/things/x").status, 500);
        },
        "test peer: the forbidden things.get was called: GET /things/x");
}

// With lenient() neither the unused script nor the unmatched request fails the test, and
// unmatched() still records the request.
TEST(HttpPeer, ALenientPeerLetsAllThatPass) {
    Peer peer;
    peer.lenient();
    peer.script("things.get", Reply::json(nullptr));
    EXPECT_EQ(peer.get("/nowhere").status, 404);
    EXPECT_EQ(peer.unmatched().size(), 1u);
}

// verify() reports the unmatched request within the block and then clears it, so the peer's
// destruction at the end of the test reports nothing more.
TEST(HttpPeer, VerifyReportsOnceAndForgetsWhatItReported) {
    Peer peer;
    EXPECT_NONFATAL_FAILURE(
        {
            EXPECT_EQ(peer.get("/nowhere").status, 404);
            peer.verify();
        },
        "no route for GET /nowhere");
    EXPECT_TRUE(peer.problems().empty());
}

}  // namespace
