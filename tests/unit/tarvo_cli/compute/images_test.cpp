// The node image module against a fake engine: progress accounting, the row
// texts, the choice of the newest local image, the local mode, and parallel
// pulls that fail, stall or are interrupted.

#include "tarvo_cli/compute/images.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/engine/fake_engine.hpp"
#include "fakes/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/term_capture.hpp"
#include "tarvo_core/containers/images.hpp"

namespace {

namespace images = tarvo_cli::compute::images;
using Json = pytext::ordered_json;
using tarvo_fakes::Reply;
using tarvo_fakes::Request;
using namespace std::chrono_literals;

// --- progress accounting

struct ProgressCase {
    // Label shown through SCOPED_TRACE when a case fails.
    const char* name;
    // Raw JSON events fed to one PullProgress in order.
    std::vector<const char*> events;
    // What `feed` returned for each event, in the same order.
    std::vector<bool> accepted;
    // Each layer's value in 0..1, by layer id.
    std::map<std::string, double> layers;
    // Bytes downloaded so far per layer; only downloads with a positive total add an entry.
    std::map<std::string, std::uint64_t> fetched;
    // Expected `fraction()`: the mean of the layer values, e.g. (1.0 + 0.2) / 2 = 0.6 in the "one
    // layer there" case.
    double fraction;
    // Layers whose value reached 1.0.
    int layers_done;
    // Sum of `fetched`.
    std::uint64_t bytes;
};

// The values follow one scale: a download covers 0..0.8 of a layer (50 of 100 → 0.4, 25 of 100 →
// 0.2), "Download complete" and "Verifying Checksum" set 0.8, and extracting covers 0.8..1.0 (50
// of 100 → 0.9). A layer's value never goes down, while its bytes follow the latest event (50 then
// 30 keeps 0.4 but 30 bytes). Events whose id is missing, empty or null are rejected, and so is
// the one with id "1.4.0" here. A status in the wrong letter case, like one not known, only adds
// the layer at 0.0.
const ProgressCase k_progress_cases[] = {
    {"nothing yet", {}, {}, {}, {}, 0.0, 0, 0},
    {"events about no layer",
     {R"({"status":"Downloading"})", R"({"id":"","status":"Downloading"})", R"({"id":null,"status":"x"})",
      R"({"id":"1.4.0","status":"Pulling from rizazere/ddm-compute"})"},
     {false, false, false, false},
     {},
     {},
     0.0,
     0,
     0},
    {"an unknown status announces the layer",
     {R"({"id":"a","status":"Waiting"})", R"({"id":"b","status":"Already exists"})"},
     {true, true},
     {{"a", 0.0}, {"b", 1.0}},
     {},
     0.5,
     1,
     0},
    {"downloading, then less, then complete",
     {R"({"id":"a","status":"Downloading","progressDetail":{"current":50,"total":100}})",
      R"({"id":"a","status":"Downloading","progressDetail":{"current":30,"total":100}})",
      R"({"id":"a","status":"Download complete"})"},
     {true, true, true},
     {{"a", 0.8}},
     {{"a", 100}},
     0.8,
     0,
     100},
    {"a late, smaller download keeps the value but not the bytes",
     {R"({"id":"a","status":"Downloading","progressDetail":{"current":50,"total":100}})",
      R"({"id":"a","status":"Downloading","progressDetail":{"current":30,"total":100}})"},
     {true, true},
     {{"a", 0.4}},
     {{"a", 30}},
     0.4,
     0,
     30},
    {"extracting half way",
     {R"({"id":"a","status":"Extracting","progressDetail":{"current":50,"total":100}})"},
     {true},
     {{"a", 0.9}},
     {},
     0.9,
     0,
     0},
    {"extracting to the end counts the layer done",
     {R"({"id":"a","status":"Extracting","progressDetail":{"current":100,"total":100}})"},
     {true},
     {{"a", 1.0}},
     {},
     1.0,
     1,
     0},
    {"extracting without a total keeps what was stored",
     {R"({"id":"a","status":"Verifying Checksum"})", R"({"id":"a","status":"Extracting","progressDetail":{}})",
      R"({"id":"a","status":"Extracting","progressDetail":{"current":5,"total":0}})"},
     {true, true, true},
     {{"a", 0.8}},
     {},
     0.8,
     0,
     0},
    {"pull complete", {R"({"id":"a","status":"Pull complete"})"}, {true}, {{"a", 1.0}}, {}, 1.0, 1, 0},
    {"downloading without a size writes no bytes",
     {R"({"id":"a","status":"Downloading","progressDetail":{"current":5,"total":0}})",
      R"({"id":"b","status":"Downloading"})", R"({"id":"c","status":"Downloading","progressDetail":null})"},
     {true, true, true},
     {{"a", 0.0}, {"b", 0.0}, {"c", 0.0}},
     {},
     0.0,
     0,
     0},
    {"one layer there, one a quarter fetched",
     {R"({"id":"a","status":"Already exists"})",
      R"({"id":"b","status":"Downloading","progressDetail":{"current":25,"total":100}})"},
     {true, true},
     {{"a", 1.0}, {"b", 0.2}},
     {{"b", 25}},
     0.6,
     1,
     25},
    {"statuses are matched in their own letter case",
     {R"({"id":"a","status":"downloading","progressDetail":{"current":50,"total":100}})"},
     {true},
     {{"a", 0.0}},
     {},
     0.0,
     0,
     0},
};

// Each case starts from a fresh PullProgress; `feed` returns whether it took the event as a
// layer's.
TEST(PullProgress, FoldsEachLayersEventsIntoOneFraction) {
    for (const ProgressCase& c : k_progress_cases) {
        SCOPED_TRACE(c.name);
        images::PullProgress progress;
        std::vector<bool> accepted;
        for (const char* event : c.events) accepted.push_back(progress.feed(Json::parse(event)));
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(progress.layers(), c.layers);
        EXPECT_EQ(progress.fetched(), c.fetched);
        EXPECT_NEAR(progress.fraction(), c.fraction, 1e-12);
        EXPECT_EQ(progress.layers_done(), c.layers_done);
        EXPECT_EQ(progress.bytes_fetched(), c.bytes);
    }
}

// --- the default references

TEST(DefaultRefs, EveryNodeRepositoryWithThisBuildsTagAndTheLocalModeLeavesOneOut) {
    // The repositories come from the comma-separated TARVO_NODE_IMAGES, each tagged with this
    // build's tag in the listed order; with `false` the middle repository is left out and the
    // order of the rest kept.
    const tarvo_test::ScopedEnv env{{"TARVO_NODE_IMAGES", "org/compute,rizazere/ddm-base,org/extra"}};
    const std::string tag = tarvo_core::containers::images::get_tag();
    const auto with_all = images::default_refs(true);
    const auto local_mode = images::default_refs(false);
    EXPECT_EQ(with_all,
              (std::vector<std::string>{"org/compute:" + tag, "rizazere/ddm-base:" + tag, "org/extra:" + tag}));
    EXPECT_EQ(local_mode, (std::vector<std::string>{"org/compute:" + tag, "org/extra:" + tag}));
}

// --- row texts and the summary

TEST(PullTexts, TheProgressDetailShowsPercentLayersAndBytes) {
    // Second case: 7 layers, 3 at 1.0 and g at 1500 / 600000 × 0.8 = 0.002, so (3 + 0.002) / 7 ≈
    // 0.429 prints as " 43%". The percent is padded to three characters, and 1500 bytes prints in
    // decimal units as "1.5 kB".
    const struct {
        std::vector<const char*> events;
        const char* detail;
    } cases[] = {
        {{R"({"id":"a","status":"Waiting"})"}, "  0%  [dim]0/1 layers · 0 bytes[/dim]"},
        {{R"({"id":"a","status":"Already exists"})", R"({"id":"b","status":"Already exists"})",
          R"({"id":"c","status":"Already exists"})", R"({"id":"d","status":"Waiting"})",
          R"({"id":"e","status":"Waiting"})", R"({"id":"f","status":"Waiting"})",
          R"({"id":"g","status":"Downloading","progressDetail":{"current":1500,"total":600000}})"},
         " 43%  [dim]3/7 layers · 1.5 kB[/dim]"},
        {{R"({"id":"a","status":"Pull complete"})"}, "100%  [dim]1/1 layers · 0 bytes[/dim]"},
    };
    for (const auto& c : cases) {
        images::PullProgress progress;
        for (const char* event : c.events) progress.feed(Json::parse(event));
        EXPECT_EQ(images::progress_detail(progress), c.detail);
    }
}

// Seconds round to the nearest whole (2.4 → 2, 2.6 → 3); a byte count of 0 is left out, and
// 12,300,000 prints as "12.3 MB".
TEST(PullTexts, ThePulledDetailRoundsToWholeSecondsAndLeavesOutNoBytes) {
    EXPECT_EQ(images::pulled_detail(0, 2.4), "[green]pulled[/green]  [dim]in 2s[/dim]");
    EXPECT_EQ(images::pulled_detail(0, 2.6), "[green]pulled[/green]  [dim]in 3s[/dim]");
    EXPECT_EQ(images::pulled_detail(12'300'000, 0.2), "[green]pulled[/green]  [dim]12.3 MB in 0s[/dim]");
}

TEST(Summarize, CountsEachOutcomeInAFixedOrder) {
    // Builds an Outcome with one distinct reference ("r:0", "r:1", ...) per word, so a repeated
    // word still counts once per reference.
    const auto outcome = [](std::vector<std::string_view> words) {
        images::Outcome out;
        int n = 0;
        for (const std::string_view word : words) out["r:" + std::to_string(n++)] = std::string(word);
        return out;
    };
    // The order is pulled, retagged, up to date, local whatever the input order, kinds with a
    // count of 0 are left out, and an empty outcome gives an empty string. A word outside the four
    // kinds throws.
    EXPECT_EQ(images::summarize({}), "");
    EXPECT_EQ(images::summarize(outcome({images::PULLED, images::UP_TO_DATE, images::UP_TO_DATE})),
              "1 pulled, 2 up to date");
    EXPECT_EQ(images::summarize(outcome({images::LOCAL, images::RETAGGED})), "1 retagged, 1 local");
    EXPECT_EQ(images::summarize(outcome({images::RETAGGED, images::LOCAL})), "1 retagged, 1 local");
    EXPECT_EQ(images::summarize(outcome({images::UP_TO_DATE, images::LOCAL, images::PULLED, images::RETAGGED})),
              "1 pulled, 1 retagged, 1 up to date, 1 local");
    EXPECT_THROW(images::summarize(outcome({"stale"})), std::invalid_argument);
}

// --- the newest local image

struct FakeImage {
    // Id, used both in listings and as the name inspected and tagged.
    std::string id;
    // ISO 8601 creation time; nullopt leaves "Created" out of the inspected record.
    std::optional<std::string> created;
    std::vector<std::string> tags;
};

// `here` says which of them the engine still holds; all, when not given.
void serve_images(
    tarvo_fakes::FakeEngine& fake, std::vector<FakeImage> listed,
    std::function<bool(const FakeImage&)> here = [](const FakeImage&) { return true; }) {
    // The inspected record of an image: only this one carries the real creation time.
    const auto record = [](const FakeImage& image) {
        Json attrs = {{"Id", image.id}, {"RepoTags", image.tags}};
        if (image.created) attrs["Created"] = *image.created;
        return attrs;
    };
    // The listing gives every image Created 0, so choosing the newest can only rest on the times
    // from the inspect route below. `here` is asked on each request, so an image it stops
    // accepting disappears from later listings.
    fake.route("GET", "/v1.41/images/json", "images.list", [listed, here](const Request&) {
        Json out = Json::array();
        for (const FakeImage& image : listed) {
            if (here(image)) out.push_back({{"Id", image.id}, {"Created", 0}});
        }
        return Reply::json(out);
    });
    // Answers 404 for an id that was never listed or that `here` now rejects.
    fake.route("GET", "/v1.41/images/{name*}/json", "images.inspect", [listed, record, here](const Request& req) {
        for (const FakeImage& image : listed) {
            if (image.id == req.params.at("name") && here(image)) return Reply::json(record(image));
        }
        return Reply::json({{"message", "no such image"}}, 404);
    });
}

// Times compare as instants: .5 s beats a whole second, .9 beats .123456789 whatever the digit
// count, and "01:30+02:00" is 23:30 UTC the day before, so "utc" is newer. Equal instants keep the
// first listed, a missing time loses to any, and only a tag in exactly "org/node" counts
// ("org/node-extra" does not); an untagged image gives no result.
TEST(NewestLocalImage, ComparesCreationTimesAsInstantsAndSkipsOtherRepositories) {
    const struct {
        const char* name;
        std::vector<FakeImage> listed;
        std::optional<std::string> chosen;
    } cases[] = {
        {"nothing listed", {}, std::nullopt},
        {"a fraction written or not",
         {{"whole", "2026-01-01T00:00:00Z", {"org/node:a"}}, {"half", "2026-01-01T00:00:00.5Z", {"org/node:b"}}},
         "half"},
        {"fractions of different lengths",
         {{"later", "2026-01-01T00:00:00.9Z", {"org/node:a"}},
          {"earlier", "2026-01-01T00:00:00.123456789Z", {"org/node:b"}}},
         "later"},
        {"an offset from UTC",
         {{"utc", "2026-01-01T00:00:00Z", {"org/node:a"}}, {"east", "2026-01-01T01:30:00+02:00", {"org/node:b"}}},
         "utc"},
        {"equal times keep the first listed",
         {{"first", "2026-01-01T00:00:00Z", {"org/node:a"}}, {"second", "2026-01-01T00:00:00.000Z", {"org/node:b"}}},
         "first"},
        {"no time is older than any",
         {{"none", std::nullopt, {"org/node:a"}}, {"old", "1999-01-01T00:00:00Z", {"org/node:b"}}},
         "old"},
        {"only tags of another repository",
         {{"other", "2030-01-01T00:00:00Z", {"org/node-extra:1", "other/node:1"}},
          {"ours", "2020-01-01T00:00:00Z", {"org/node:1"}}},
         "ours"},
        {"no tags at all", {{"untagged", "2030-01-01T00:00:00Z", {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarvo_fakes::FakeEngine fake;
        serve_images(fake, c.listed);
        fake.start();
        // Talks to the fake through its socket, as against a real engine.
        const images::Client client(fake.socket_path());
        const auto newest = images::newest_local_image(client, "org/node");
        // Compares by id, with nullopt when no image was chosen.
        EXPECT_EQ(newest ? std::optional<std::string>(newest->id()) : std::nullopt, c.chosen);
    }
}

// --- the local mode

// Another command removes `new` between the listing and its tag: the next newest is used, as if `new`
// had never been listed. Any other refusal of the tag ends the call with it.
TEST(UseLocalImages, AnImageRemovedBeforeItsTagIsPassedOverAndOtherRefusalsEndIt) {
    struct Case {
        const char* name;
        std::vector<FakeImage> listed;
        // 404 also marks `new` as removed; 500 leaves it listed and answers with an error message.
        int new_tag_answer;  // how the engine answers the tag of `new`
        // Ids the tag route was asked to tag, in order.
        std::vector<std::string> tagged;
        // Expected start of the one logged line, or of the thrown error's text.
        std::string logged_or_error;
    };
    // Newest, but tagged "org/node:dev", so using it for "org/node:1" needs a tag call.
    const FakeImage newest = {"new", "2026-02-01T00:00:00Z", {"org/node:dev"}};
    const std::vector<Case> cases = {
        {"the next carries the reference",
         {newest, {"old", "2026-01-01T00:00:00Z", {"org/node:1"}}},
         404,
         {"new"},
         "  org/node:1: local"},
        {"the next is retagged",
         {newest, {"old", "2026-01-01T00:00:00Z", {"org/node:0"}}},
         404,
         {"new", "old"},
         "  org/node:1: local, retagged from org/node:0"},
        {"none is left", {newest}, 404, {"new"}, "--no-update: no local image for org/node:1. "},
        {"the tag fails otherwise",
         {newest, {"old", "2026-01-01T00:00:00Z", {"org/node:1"}}},
         500,
         {"new"},
         "500 from the container engine: database is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::set<std::string> removed;
        // Handlers run on the fake's own thread, so the removed set is read and written under the
        // mutex.
        const auto here = [&](const FakeImage& image) {
            std::lock_guard lock(mutex);
            return removed.count(image.id) == 0;
        };
        tarvo_fakes::FakeEngine fake;
        serve_images(fake, c.listed, here);
        // Tagging any image other than `new` succeeds with 201. For `new`, a 404 also removes it
        // from later listings and inspections, as if another command had deleted it.
        fake.route("POST", "/v1.41/images/{name*}/tag", "images.tag", [&](const Request& req) {
            const std::string id = req.params.at("name");
            if (id != "new") return Reply::text("", 201);
            if (c.new_tag_answer == 500) return Reply::json({{"message", "database is locked"}}, 500);
            std::lock_guard lock(mutex);
            removed.insert(id);
            return Reply::json({{"message", "no such image"}}, 404);
        });
        fake.start();
        const images::Client client(fake.socket_path());
        std::vector<std::string> lines;
        std::string outcome;
        try {
            images::use_local_images(
                std::vector<std::string>{"org/node:1"},
                {.client = &client, .log = [&](const std::string& line) { lines.push_back(line); }});
            // More or fewer than one line turns into a count, which can never match an expected
            // line.
            outcome = lines.size() == 1 ? lines.front() : "lines: " + std::to_string(lines.size());
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_THAT(outcome, testing::StartsWith(c.logged_or_error));
        // In the first case "old" already carries "org/node:1", so only `new` is tagged; in the
        // second "old" carries "org/node:0" and is tagged too.
        std::vector<std::string> tagged;
        for (const Request& call : fake.calls("images.tag")) tagged.push_back(call.params.at("name"));
        EXPECT_EQ(tagged, c.tagged);
    }
}

// --- parallel pulls

// How the fake answers a pull of one repository.
struct PullScript {
    // Written one after another, each followed by "\r\n".
    std::vector<std::string> events;  // JSON lines
    // With any other status the pull is answered once with `body`, and `events` are not sent.
    int status = 200;                 // other than 200: refused with this body
    std::string body = {};
    // Holds the stream open, so the pull only ends when the puller gives up or the fake shuts
    // down.
    bool stall = false;  // stays silent after its events until the fake stops
};

// "repository:tag@platform" of a pull as the engine was asked for it.
std::string pull_asked(const Request& req) {
    return req.query_value("fromImage").value_or("") + ":" + req.query_value("tag").value_or("") + "@" +
           req.query_value("platform").value_or("");
}

// The mutex, condition variable and `requested` are shared between the fake's handler thread and
// the test's own threads.
class Pulls : public ::testing::Test {
protected:
    // `arrived` runs on the server's thread as each pull comes in, before it is answered.
    void serve(std::map<std::string, PullScript> scripts, std::function<void()> arrived = {}) {
        // Each pull is recorded and waiters are woken before `arrived` runs, so a waiting thread
        // sees the request even when `arrived` then blocks.
        fake.route("POST", "/v1.41/images/create", "images.create", [this, scripts, arrived](const Request& req) {
            {
                std::lock_guard lock(mutex);
                requested.push_back(pull_asked(req));
            }
            woken.notify_all();
            if (arrived) arrived();
            // `at` throws for a repository without a script.
            const PullScript script = scripts.at(req.query_value("fromImage").value_or(""));
            if (script.status != 200) return Reply::text(script.body, script.status, "application/json");
            return Reply::streamed("application/json", [this, script](const auto& write) {
                for (const std::string& event : script.events) write(event + "\r\n");
                // Silent until the fake stops.
                while (script.stall && !fake.stopping()) fake.pause(1s);
                return true;
            });
        });
        fake.start();
    }

    // Pulls all `refs` against the fake and returns what the captured terminal shows.
    std::string run(const std::vector<std::string>& refs) {
        const images::Client client(fake.socket_path());
        images::pull_all(client, refs, screen.console);
        return screen.text();
    }

    tarvo_test::CapturedTerminal screen;
    std::mutex mutex;
    std::condition_variable woken;
    std::vector<std::string> requested;
    // Last, so that it stops serving before what its handlers use goes away.
    tarvo_fakes::FakeEngine fake;
};

// One layer already there: a pull that completes with no download.
const std::string k_exists = R"({"status":"Already exists","progressDetail":{},"id":"a1"})";

TEST_F(Pulls, EveryPullRunsToItsEndAndTheFailuresAreRaisedTogether) {
    // One pull succeeds, one fails on an "error" event partway through its stream, and one is
    // refused with a 500 and an empty body.
    serve({{"org/ok", {{k_exists}}},
           {"org/broken", {{R"({"status":"Pulling fs layer","id":"b1"})", R"({"error":"disk full"})"}}},
           {"org/refused", {.status = 500, .body = ""}}});
    try {
        run({"org/ok:1", "org/broken:1", "org/refused:1"});
        FAIL() << "the failed pulls were not raised";
    } catch (const images::ImageSyncError& e) {
        const std::string message = e.what();
        const std::string broken = "docker pull org/broken:1 failed: disk full";
        const std::string refused = "docker pull org/refused:1 failed: 500 from the container engine";
        // The pulls run at once, so the two failures may be joined by "; " in either order.
        EXPECT_TRUE(message == broken + "; " + refused || message == refused + "; " + broken) << message;
    }
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("✓ ok      ━"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pulled  in "), std::string::npos) << shown;
    EXPECT_NE(shown.find("✗ broken  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("✗ refused "), std::string::npos) << shown;
    // Without a platform in the reference, the pull asks for linux/amd64, and the pull that
    // succeeds is sent once.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "org/ok:1@linux/amd64"), 1);
}

TEST_F(Pulls, ARowWithoutLayerEventsWaitsThenTurnsPulled) {
    // The only event has no layer to count, so the bar never moves until the pull ends.
    serve({{"org/quiet", {{R"({"status":"Pulling from org/quiet","id":"1"})"}}}});
    const std::string shown = run({"org/quiet:1"});
    // The seconds taken depend on the machine; the row's shape does not.
    const std::string row = "✓ quiet ━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━ pulled  in ";
    const auto at = shown.find(row);
    ASSERT_NE(at, std::string::npos) << shown;
    const std::string rest = shown.substr(at + row.size());
    // Between the row and "s" there must be at least one digit of elapsed seconds.
    const auto digits = rest.find_first_not_of("0123456789");
    EXPECT_GT(digits, 0U) << shown;
    EXPECT_EQ(rest.substr(digits, 1), "s") << shown;
}

TEST_F(Pulls, EightRunAtOnceOnWorkersWhoseNamesLinuxKeepsWhole) {
    std::map<std::string, PullScript> scripts;
    std::vector<std::string> refs;
    for (int n = 0; n < 10; ++n) {
        scripts["org/img" + std::to_string(n)] = {.events = {k_exists}, .stall = false};
        refs.push_back("org/img" + std::to_string(n) + ":1");
    }
    // Every pull is held until eight are under way.
    std::size_t in_flight = 0, most = 0;
    bool released = false;
    std::set<std::string> names;
    serve(scripts, [&] {
        std::unique_lock lock(mutex);
        most = std::max(most, ++in_flight);
        if (in_flight == 8 && !released) {
            released = true;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                std::getline(comm, name);
                if (name.starts_with("tarvo-img-")) names.insert(name);
            }
        }
        woken.notify_all();
        // The 30 s limit keeps a pool smaller than eight from hanging the test forever; `most`
        // would then be below 8.
        woken.wait_for(lock, 30s, [&] { return released; });
        --in_flight;
    });
    const std::string shown = run(refs);
    EXPECT_EQ(most, 8u);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(*names.begin(), "tarvo-img-pull0");
    EXPECT_EQ(*names.rbegin(), "tarvo-img-pull7");
    // One line per pulled reference, so every row reaches the screen.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 10) << shown;
}

TEST_F(Pulls, CtrlCEndsPullsWhoseStreamsAreSilentAndLeavesAsTheInterrupt) {
    // Both streams stay open after their events, so only the interrupt can end these pulls.
    serve({{"org/stuck", {.events = {R"({"status":"Pulling fs layer","id":"s1"})"}, .stall = true}},
           {"org/slow", {.events = {}, .stall = true}}});
    // Requests the interrupt only once both pulls have reached the engine, so it lands while their
    // streams are silent.
    std::thread presser([&] {
        std::unique_lock lock(mutex);
        woken.wait_for(lock, 30s, [&] { return requested.size() == 2; });
        exits::request_interrupt();
    });
    // Declared after `presser`, so it runs first and joins the thread before std::thread's
    // destructor, which would terminate the program on a joinable thread; it also clears the
    // interrupt for later tests.
    struct Clear {
        std::thread& presser;
        ~Clear() {
            if (presser.joinable()) presser.join();
            exits::clear_interrupt();
        }
    } clear{presser};
    EXPECT_THROW(run({"org/stuck:1", "org/slow:1"}), exits::Interrupted);
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("✗ stuck"), std::string::npos) << shown;
    EXPECT_NE(shown.find("✗ slow "), std::string::npos) << shown;
}

TEST_F(Pulls, APullNotYetStartedWhenCtrlCCameIsNeverSent) {
    serve({{"org/a", {{k_exists}}}, {"org/b", {{k_exists}}}});
    // The interrupt is already set before any pull starts, so none may reach the engine.
    exits::request_interrupt();
    struct Clear {
        ~Clear() { exits::clear_interrupt(); }
    } clear;
    // Each row is still drawn, marked as failed.
    EXPECT_THROW(run({"org/a:1", "org/b:1"}), exits::Interrupted);
    EXPECT_TRUE(requested.empty());
    const std::string shown = screen.text();
    EXPECT_NE(shown.find("✗ a "), std::string::npos) << shown;
    EXPECT_NE(shown.find("✗ b "), std::string::npos) << shown;
}

TEST(Pull, TheCancelFlagStopsAPullBeforeItAsksTheEngine) {
    tarvo_fakes::FakeEngine fake;
    fake.route("POST", "/v1.41/images/create", "images.create",
               [](const Request&) { return Reply::text(k_exists, 200, "application/json"); });
    fake.start();
    const images::Client client(fake.socket_path());
    // Already set, so `pull` must stop before sending anything to the engine.
    const std::atomic<bool> cancelled{true};
    try {
        images::pull(
            client, "org/a:1", [](const images::PullProgress&) {}, cancelled);
        FAIL() << "a cancelled pull ran";
    } catch (const images::ImageSyncError& e) {
        EXPECT_STREQ(e.what(), "docker pull org/a:1 cancelled");
    }
    EXPECT_TRUE(fake.calls("images.create").empty());
}

// --- the currency rule

TEST(EnsureImagesCurrent, AnImageIsCurrentOnlyWithTheRegistrysDigestOnBothSides) {
    tarvo_fakes::LoopbackServer registry;
    // The registry answers every org repository's tag 1 with one digest, "sha256:new".
    registry.server().Get(R"(/v2/org/(\w+)/manifests/1)", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Docker-Content-Digest", "sha256:new");
    });
    registry.start();
    const std::string host = "127.0.0.1:" + std::to_string(registry.port());
    // Local inspect records by repository; a repository not listed has no image.
    const std::map<std::string, Json> local = {
        {"same", {{"Id", "i1"}, {"RepoDigests", {host + "/org/same@sha256:new"}}}},
        {"older", {{"Id", "i2"}, {"RepoDigests", {host + "/org/older@sha256:old"}}}},
        {"nodigest", {{"Id", "i3"}, {"RepoDigests", Json::array()}}},
        {"otherrepo", {{"Id", "i4"}, {"RepoDigests", {host + "/org/same@sha256:new"}}}},
    };
    tarvo_fakes::FakeEngine fake;
    fake.route("GET", "/v1.41/images/{name*}/json", "images.inspect", [&local](const Request& req) {
        const std::string& ref = req.params.at("name");
        const std::string repository = ref.substr(ref.rfind('/') + 1, ref.rfind(':') - ref.rfind('/') - 1);
        if (const auto found = local.find(repository); found != local.end()) return Reply::json(found->second);
        return Reply::json({{"message", "no such image"}}, 404);
    });
    fake.route("POST", "/v1.41/images/create", "images.create",
               [](const Request&) { return Reply::text(k_exists, 200, "application/json"); });
    fake.start();
    const images::Client client(fake.socket_path());
    tarvo_test::CapturedTerminal screen({.is_terminal = true, .color = false, .width = 100});
    std::vector<std::string> refs;
    for (const char* name : {"same", "older", "nodigest", "otherrepo", "absent"})
        refs.push_back(host + "/org/" + name + ":1");

    // Only "same" holds the registry's digest under its own repository. "older" has another
    // digest, "nodigest" none, "otherrepo" the right digest for another repository, and "absent"
    // no local image: all four are pulled.
    const auto outcome = images::ensure_images_current(refs, {.client = &client, .console = &screen.console});

    const std::string up = std::string(images::UP_TO_DATE), pull = std::string(images::PULLED);
    EXPECT_EQ(outcome,
              (images::Outcome{{refs[0], up}, {refs[1], pull}, {refs[2], pull}, {refs[3], pull}, {refs[4], pull}}));
    EXPECT_NE(screen.text().find("Comparing with Docker Hub..."), std::string::npos) << screen.text();
    std::vector<std::string> pulled;
    for (const Request& call : fake.calls("images.create"))
        pulled.push_back(call.query_value("fromImage").value_or(""));
    // Sorted, because the pulls run at once and reach the engine in any order.
    std::sort(pulled.begin(), pulled.end());
    EXPECT_EQ(pulled, (std::vector<std::string>{host + "/org/absent", host + "/org/nodigest", host + "/org/older",
                                                host + "/org/otherrepo"}));
}

}  // namespace
