/*
 * Checks the image reference helpers: split_ref, which splits a reference into repository and tag;
 * repo_digest, which looks up an image's RepoDigests; IMAGES, which gives the node image list; and
 * get_tag, which gives the build's tag. split_ref drops the docker.io and index.docker.io
 * registries along with their "library/" prefix, fills in "latest" when no tag is given, and
 * returns a digest in the tag's place when there is only a digest.
 */
#include "tarvo_core/containers/images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/scoped_env.hpp"

namespace {

namespace images = tarvo_core::containers::images;

TEST(SplitRef, TakesReferencesApart) {
    struct Case {
        const char* ref;
        const char* repository;
        const char* tag;
    };
    // A colon before a later slash is a registry port, not a tag. "library/" is kept under other
    // registries, and when both a tag and a digest are given, the tag is returned.
    const Case cases[] = {
        {"rizazere/ddm-base:1.4.0", "rizazere/ddm-base", "1.4.0"},
        {"redis", "redis", "latest"},
        {"127.0.0.1:5055/tarvo/sim:1", "127.0.0.1:5055/tarvo/sim", "1"},
        {"localhost:5000/sim", "localhost:5000/sim", "latest"},
        {"docker.io/rizazere/ddm-base:2", "rizazere/ddm-base", "2"},
        {"docker.io/library/redis:7", "redis", "7"},
        {"index.docker.io/library/redis", "redis", "latest"},
        {"ghcr.io/library/x:1", "ghcr.io/library/x", "1"},
        {"sim@sha256:abc", "sim", "sha256:abc"},
        {"sim:2@sha256:abc", "sim", "2"},
    };
    for (const Case& c : cases) {
        const auto [repository, tag] = images::split_ref(c.ref);
        EXPECT_EQ(repository, c.repository) << c.ref;
        EXPECT_EQ(tag, c.tag) << c.ref;
    }
}

TEST(SplitRef, RefusesTextsThatAreNoReference) {
    // Refused inputs are empty text, an empty repository, an empty tag, a blank, an empty digest
    // and an empty last path part.
    for (const char* text : {"", ":1", "sim:", "a b:1", "sim@", "repo/:1"})
        EXPECT_THROW(images::split_ref(text), std::invalid_argument) << '"' << text << '"';
}

TEST(RepoDigest, FindsTheDigestOfTheReferencesRepository) {
    const pytext::ordered_json attrs = {
        {"RepoDigests",
         {"127.0.0.1:5055/tarvo/sim@sha256:aaa", "docker.io/rizazere/ddm-base@sha256:bbb",
          "rizazere/other@sha256:ccc"}},
    };
    // The docker.io entry matches a reference written without a registry, because both sides
    // reduce to the same repository.
    EXPECT_EQ(images::repo_digest(attrs, "rizazere/ddm-base:1.4.0"), "sha256:bbb");
    EXPECT_EQ(images::repo_digest(attrs, "127.0.0.1:5055/tarvo/sim:9"), "sha256:aaa");
    // A repository missing from RepoDigests gives nullopt.
    EXPECT_EQ(images::repo_digest(attrs, "rizazere/ddm-compute:1"), std::nullopt);
    // A null or absent RepoDigests gives nullopt rather than an error.
    EXPECT_EQ(images::repo_digest({{"RepoDigests", nullptr}}, "x:1"), std::nullopt);
    EXPECT_EQ(images::repo_digest(pytext::ordered_json::object(), "x:1"), std::nullopt);
}

TEST(Images, TheNodeImageSetIsBuiltInOrConfigured) {
    // Unset first, so the built-in list is used.
    tarvo_test::ScopedEnv env{{"TARVO_NODE_IMAGES", std::nullopt}};
    const auto builtin = images::IMAGES();
    ASSERT_FALSE(builtin.empty());
    EXPECT_NE(std::find(builtin.begin(), builtin.end(), "rizazere/ddm-base"), builtin.end());
    // Entries are trimmed of blanks, and the empty entry between the two commas is dropped.
    env.set("TARVO_NODE_IMAGES", "127.0.0.1:5055/a, b/c ,,d");
    EXPECT_EQ(images::IMAGES(), (std::vector<std::string>{"127.0.0.1:5055/a", "b/c", "d"}));
}

TEST(Images, TheTagIsThisBuildsVersion) {
    const std::string tag = images::get_tag();
    EXPECT_FALSE(tag.empty());
    // The tag must read back unchanged as the tag when split_ref parses a reference built from it.
    EXPECT_EQ(images::split_ref("rizazere/ddm-base:" + tag).second, tag);
}

}  // namespace
