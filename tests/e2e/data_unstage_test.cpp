// `tarvo data unstage` against the fake platform and the fake compute node.

#include <csignal>
#include <cstring>

#include "data_fixture.hpp"

namespace {

using tarvo_fakes::Reply;
using tarvo_test::Json;

// Message template for a dataset that neither side holds. not_staged fills its single "{}" with
// the ref the user typed.
constexpr const char* k_not_staged =
    "No staged dataset '{}' on this cluster. Stage one with `tarvo data stage <csv>` "
    "or list them with `tarvo data list`.";

// Builds the whole expected stderr: the ref replaces the first "{}", then the reason follows in
// parentheses and a newline ends it. For example, ref "nope" with reason "badly formed hexadecimal
// UUID string" gives "No staged dataset 'nope' on this cluster. … (badly formed hexadecimal UUID
// string)\n".
std::string not_staged(const std::string& ref, const std::string& reason) {
    std::string message = k_not_staged;
    message.replace(message.find("{}"), 2, ref);
    return message + " (" + reason + ")\n";
}

// The cast to unsigned char keeps std::toupper defined for bytes above 127. The result checks that
// a UUID ref is accepted in upper case.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class Unstage : public tarvo_test::DataWorld {
protected:
    // A dataset staged both on the node and on the platform.
    std::string staged(const std::string& name) {
        // The node copy is made first because its UUID becomes the platform record's id, so both
        // sides refer to the same dataset.
        const std::string uuid = node.add_dataset(name, "a,b\n1,2\n");
        seed_record({{"id", uuid}, {"name", name}});
        return uuid;
    }

    // True only when the platform record with this id has "unstaged" set. A missing record or a
    // missing flag counts as not retired.
    bool retired(const std::string& uuid) const {
        for (const Json& record : datasets())
            if (record["id"] == uuid) return record.value("unstaged", false);
        return false;
    }
};

// The name keeps its brackets in both the prompt and the result, so it is printed as text and not
// read as markup. The platform record is retired and the node copy is removed.
TEST_F(Unstage, RetiresThePlatformRecordThenDeletesTheNodeCopy) {
    const std::string uuid = staged("[bold]pump");
    const auto r = data({"unstage", "[bold]pump"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Remove staged dataset '[bold]pump'? [y/N]: y\nUnstaged '[bold]pump'.\n");
    EXPECT_TRUE(retired(uuid));
    EXPECT_FALSE(node.has_dataset(uuid));
    // The node's delete call must carry the node's bearer token. at(0) throws, and so fails the
    // test, if no such call was made.
    EXPECT_EQ(node.calls("datasets.delete", {{"dataset", uuid}}).at(0).header("authorization"), "Bearer node-secret");
}

TEST_F(Unstage, AnswersOtherThanYesDeleteNothing) {
    const std::string uuid = staged("pump");
    // An explicit "n", an empty line and end of input each abort with status 1.
    for (const char* answer : {"n\n", "\n", ""}) {
        const auto r = data({"unstage", "pump"}, answer);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Aborted!\n");
    }
    // The guard covers every answer in the loop: the platform was never asked to delete, and the
    // node copy is still there.
    EXPECT_TRUE(platform.calls("datasets.delete").empty());
    EXPECT_TRUE(node.has_dataset(uuid));
}

// Only the node holds this dataset. The ref is given upper-cased and in braces, yet the prompt,
// the result and the platform delete all use the lower-case UUID.
TEST_F(Unstage, ACopyOnlyTheNodeHoldsIsRemovedByItsUuid) {
    const std::string uuid = node.add_dataset("orphan", "a\n1\n");
    const auto r = data({"unstage", "{" + upper(uuid) + "}"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Remove staged dataset '" + uuid + "'? [y/N]: y\nUnstaged '" + uuid + "'.\n");
    EXPECT_EQ(platform.calls("datasets.delete").at(0).params.at("dataset"), uuid);
    EXPECT_FALSE(node.has_dataset(uuid));
}

TEST_F(Unstage, WhatNeitherSideHoldsEndsWithTheReasonAndAsksNothing) {
    // A well-formed UUID that neither the node nor the platform holds.
    const std::string free_uuid = "0a4f1b6e-3c1d-4f8e-9a55-2f7d3c1b0e99";
    struct Case {
        std::string ref;
        std::string reason;
    };
    // A ref that is no name and no UUID, then a valid UUID that is unknown. Each ends with its own
    // reason and no prompt, so stdout stays empty.
    const Case cases[] = {
        {"nope", "badly formed hexadecimal UUID string"},
        {free_uuid, "Dataset is not staged on this node"},
    };
    for (const Case& c : cases) {
        const auto r = data({"unstage", c.ref}, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, not_staged(c.ref, c.reason));
    }
    // A malformed "datasets" value from the node changes the reason to "Could not verify the
    // connected node's dataset registry" instead of "not staged".
    node.script("datasets.list", Reply::json({{"datasets", "not a list"}}));
    const auto r = data({"unstage", free_uuid}, "y\n");
    EXPECT_EQ(r.err, not_staged(free_uuid, "Could not verify the connected node's dataset registry"));
    // None of the three runs deleted anything on either side.
    EXPECT_TRUE(platform.calls("datasets.delete").empty());
    EXPECT_TRUE(node.calls("datasets.delete", {{"dataset", free_uuid}}).empty());
}

// The node refuses the delete with 503 after the platform record is retired. The error names the
// node URL and the UUID to retry with, and the node data stays.
TEST_F(Unstage, AFailedNodeDeletionNamesTheUuidToRetryWith) {
    const std::string uuid = staged("pump");
    node.script("datasets.delete", Reply::json({{"detail", "busy"}}, 503));
    const auto r = data({"unstage", "pump"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Retired the platform pointer, but could not delete node data: status 503 from "
              "http://localhost:8000/ml/datasets/" +
                  uuid + ". Retry with `tarvo data unstage " + uuid + "` on this node.\n");
    EXPECT_TRUE(retired(uuid));
    EXPECT_TRUE(node.has_dataset(uuid));

    // The retry finds only the node copy, and removes it.
    const auto retry = data({"unstage", uuid}, "y\n");
    EXPECT_EQ(retry.status, 0) << retry.err;
    EXPECT_EQ(retry.out, "Remove staged dataset '" + uuid + "'? [y/N]: y\nUnstaged '" + uuid + "'.\n");
    EXPECT_FALSE(node.has_dataset(uuid));
}

TEST_F(Unstage, CtrlCBetweenTheTwoDeletionsNamesTheUuidToRetryWith) {
    const std::string uuid = staged("pump");
    const std::string retry = "Retry with `tarvo data unstage " + uuid + "` on this node.\n";

    // Stopped while the platform retires its pointer: whether it did is not known.
    platform.delay("datasets.delete", std::chrono::seconds(30));
    auto r =
        sandbox.run({"data", "unstage", "pump"},
                    {.input = "y\n", .interrupt_when = [&] { return !platform.calls("datasets.delete").empty(); }});
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err,
              "Stopped while retiring the platform pointer; the platform may have retired its pointer all the same, "
              "and the node data stays. " +
                  retry + "Aborted!\n");
    EXPECT_TRUE(node.has_dataset(uuid));

    // Stopped while the node deletes: the pointer is retired, the node data stays.
    Reply slow = Reply::json({{"uuid", uuid}});
    slow.delay = std::chrono::seconds(30);
    node.script("datasets.delete", slow);
    const auto node_deletes = [&] { return !node.calls("datasets.delete", {{"dataset", uuid}}).empty(); };
    r = sandbox.run({"data", "unstage", uuid}, {.input = "y\n", .interrupt_when = node_deletes});
    EXPECT_EQ(r.status, 130);
    // Here the pointer is known to be retired, so the message says so instead of "may have".
    EXPECT_EQ(r.err, "Retired the platform pointer, but deleting the node data was stopped. " + retry + "Aborted!\n");
    EXPECT_TRUE(retired(uuid));

    // The retry finishes the removal.
    const auto again = data({"unstage", uuid}, "y\n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(node.has_dataset(uuid));
}

TEST_F(Unstage, AStopSignalEndsLikeCtrlCWithItsOwnStatus) {
    // Each signal gets a fresh dataset and a freshly scripted slow node reply, so no earlier
    // iteration's leftovers affect the run.
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string uuid = staged("pump-" + std::to_string(signal));
        Reply slow = Reply::json({{"uuid", uuid}});
        slow.delay = std::chrono::seconds(30);
        node.script("datasets.delete", slow);
        const auto node_deletes = [&] { return !node.calls("datasets.delete", {{"dataset", uuid}}).empty(); };
        const auto r = sandbox.run({"data", "unstage", uuid},
                                   {.input = "y\n", .interrupt_when = node_deletes, .interrupt_with = signal});
        // The exit status follows the shell rule 128 plus the signal number. For SIGTERM (15) that
        // is 143.
        EXPECT_EQ(r.status, 128 + signal) << strsignal(signal) << "\n" << r.err;
        EXPECT_EQ(r.err,
                  "Retired the platform pointer, but deleting the node data was stopped. Retry with `tarvo data "
                  "unstage " +
                      uuid + "` on this node.\nAborted!\n")
            << strsignal(signal);
    }
}

// A platform record with no node copy. The node delete fails, yet the record is still retired, so
// the retry that the message suggests finds nothing on either side.
TEST_F(Unstage, ARecordWhoseNodeCopyIsGoneIsRetiredAndTheRetryFindsNothing) {
    const std::string uuid = "5b0e7c1a-9d3f-4e2b-8c6a-1f0d2e3c4b5a";
    seed_record({{"id", uuid}, {"name", "ghost"}});
    const auto r = data({"unstage", "ghost"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::HasSubstr("Retry with `tarvo data unstage " + uuid + "` on this node.\n"));
    EXPECT_TRUE(retired(uuid));

    const auto retry = data({"unstage", uuid}, "y\n");
    EXPECT_EQ(retry.status, 1);
    EXPECT_EQ(retry.err, not_staged(uuid, "Dataset is not staged on this node"));
}

// With the node stopped, the command exits before it asks the platform for its dataset list.
TEST_F(Unstage, WithoutARunningNodeNothingIsLookedUp) {
    staged("pump");
    node.stop();
    const auto r = data({"unstage", "pump"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Compute node is not running. Start it with: tarvo compute connect\n");
    EXPECT_TRUE(platform.calls("datasets.list").empty());
}

}  // namespace
