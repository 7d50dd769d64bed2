/*
 * Tests remote_image_digest against a loopback fake registry that issues a bearer token at /token
 * and serves manifests only to requests that carry that token. A manifest request without it gets
 * a 401 whose WWW-Authenticate challenge names the token realm, the service and a pull scope, so
 * the client has to fetch a token and retry before it can read a digest. The digest comes from the
 * Docker-Content-Digest header, or from hashing the body when that header is absent. The fixture
 * records how many tokens were issued and the last scope, service and Accept values so the tests
 * can check what the client sent. The tests outside the fixture cover references that resolve or
 * fail without the fake.
 */
#include "tarvo_core/containers/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace {

namespace registry = tarvo_core::containers::registry;

// A registry that wants an anonymous bearer token, as Docker Hub does.
class TokenRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight worker threads let the eight simultaneous lookups in
        // LookupsFromManyThreadsShareOneToken be handled at once instead of queuing behind each
        // other.
        server.server().new_task_queue = [] { return new httplib::ThreadPool(8); };
        server.server().Get("/token", [this](const httplib::Request& req, httplib::Response& res) {
            // Atomic because handlers run on pool threads; the sharing test reads it after all
            // lookups end and expects exactly one.
            ++tokens_issued;
            scope = req.get_param_value("scope");
            service = req.get_param_value("service");
            res.set_content(R"({"token":"t0k3n","expires_in":300})", "application/json");
        });
        const auto manifest = [this](const httplib::Request& req, httplib::Response& res) {
            // Anything but the exact token issued by /token is challenged. The scope is built from
            // the first capture group, so "tarvo/sim:7" yields "repository:tarvo/sim:pull".
            if (req.get_header_value("Authorization") != "Bearer t0k3n") {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Bearer realm=\"" + server.url() +
                                                       "/token\",service=\"fake.registry\",scope=\"repository:" +
                                                       req.matches[1].str() + ":pull\"");
                return;
            }
            // Recorded only once the request is authorised, so the value checked is from the
            // retried request.
            accept = req.get_header_value("Accept");
            // Checked after authorisation, so this 404 shows the client got through the challenge
            // before the lookup failed.
            if (req.matches[1] == "tarvo/gone") {
                res.status = 404;
                return;
            }
            if (req.matches[1] == "tarvo/headless") {
                // No digest header: the digest is that of the manifest itself.
                if (req.method == "GET") res.set_content("{\"schemaVersion\":2}", "application/json");
                return;
            }
            // The digest echoes the tag: tag "7" gives "sha256:7abc". This lets each thread in the
            // sharing test check that it got its own answer.
            res.set_header("Docker-Content-Digest", "sha256:" + req.matches[2].str() + "abc");
        };
        // HEAD requests reach the GET handler.
        server.server().Get(R"(/v2/(.+)/manifests/([^/]+))", manifest);
        server.start();
        // No scheme is prepended; references are written as host + "/repo:tag".
        host = "127.0.0.1:" + std::to_string(server.port());
    }

    std::string host;
    std::atomic<int> tokens_issued{0};
    // Last values the handlers saw, read by the tests only after the lookup has returned.
    std::string scope, service, accept;
    // Last, so that it stops before what its handlers write goes.
    tarvo_fakes::LoopbackServer server;
};

TEST_F(TokenRegistry, AnswersTheBearerChallengeAndReadsTheDigest) {
    // A tag reference: the client has to follow the 401 challenge, get the token and then read the
    // digest header.
    EXPECT_EQ(registry::remote_image_digest(host + "/tarvo/sim:7"), "sha256:7abc");
    EXPECT_EQ(scope, "repository:tarvo/sim:pull");
    EXPECT_EQ(service, "fake.registry");
    // The Accept header has to offer both the OCI index type and the Docker v2 manifest type.
    EXPECT_NE(accept.find("application/vnd.oci.image.index.v1+json"), std::string::npos);
    EXPECT_NE(accept.find("application/vnd.docker.distribution.manifest.v2+json"), std::string::npos);
}

TEST_F(TokenRegistry, WithoutADigestHeaderTheManifestIsHashed) {
    // printf '{"schemaVersion":2}' | sha256sum
    EXPECT_EQ(registry::remote_image_digest(host + "/tarvo/headless:1"),
              "sha256:bafebd36189ad3688b7b3915ea55d461e0bfcfbdde11e54b0a123999fb6be50f");
}

TEST_F(TokenRegistry, AnUnknownReferenceIsARegistryError) {
    EXPECT_THROW(registry::remote_image_digest(host + "/tarvo/gone:1"), registry::RegistryError);
}

// Eight threads look up different tags of one repository at the same time.
TEST_F(TokenRegistry, LookupsFromManyThreadsShareOneToken) {
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&, n] {
            const std::string tag = std::to_string(n);
            if (registry::remote_image_digest(host + "/tarvo/shared:" + tag) == "sha256:" + tag + "abc") ++right;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(right.load(), 8);
    // Only one token request is allowed, so concurrent lookups must wait on a single token fetch
    // rather than each requesting their own.
    EXPECT_EQ(tokens_issued.load(), 1) << "lookups that start together share one token";
}

TEST(Registry, AnUnreachableRegistryIsARegistryError) {
    // Loopback port 1 is expected to refuse connections, and that refusal surfaces as a
    // RegistryError.
    EXPECT_THROW(registry::remote_image_digest("127.0.0.1:1/tarvo/sim:1"), registry::RegistryError);
}

TEST(Registry, AReferenceByDigestNamesItself) {
    // Port 1 refuses connections, yet the digest comes back as given, so a reference by digest is
    // answered without asking the registry.
    EXPECT_EQ(registry::remote_image_digest("127.0.0.1:1/tarvo/sim@sha256:feed"), "sha256:feed");
}

TEST(Registry, TextThatIsNoReferenceIsARegistryError) {
    // Text with a space in it is no reference; it raises the same error type as a network failure.
    EXPECT_THROW(registry::remote_image_digest("not a ref"), registry::RegistryError);
}

}  // namespace
