/*
 * Exercises the stage client against a fake compute node supplied by NodeTest. Each test may
 * script the node's next reply to a named operation, calls a client function with node.url(), and
 * then checks the returned value, the thrown error, and the requests the node recorded in its
 * journal or per-operation call lists. The tests cover credential headers, file digests, dataset
 * upload with its guard against a file changing after its check, introspection, sidecars, deletion
 * receipts, the registry check, the clustering cache, and trace downloads that must not leave
 * partial files. Errors are told apart by type: StageClientError for refusals the client explains,
 * http::StatusError for statuses passed through, and http::TransportError when no answer arrives.
 */
#include "tarvo_cli/platform/stage_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "node_fixture.hpp"
#include "support/refusing_port.hpp"

namespace {

namespace fs = std::filesystem;
namespace stage = tarvo_cli::platform::stage_client;
using stage::StageClientError;
using tarvo_fakes::Reply;
using testing::ElementsAre;
using testing::Pair;
using namespace std::chrono_literals;

// Two header lines (names, then units) and two data rows. The upload test sends this with
// has_units true and expects a row_count of 2.
constexpr const char* k_csv = "time,s_temp,a_valve\nsec,C,pct\n0,20.5,1\n1,21.0,0\n";

class StageClient : public tarvo_test::NodeTest {
protected:
    // Writes the content byte for byte into the test's home folder and returns the path; binary
    // mode keeps the newlines unchanged, and the digests depend on them.
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path path = home() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The message of the StageClientError that `body` throws.
    static std::string stage_error(const std::function<void()>& body) {
        try {
            body();
        } catch (const StageClientError& error) {
            return error.what();
        }
        // A body that throws nothing records a failure and returns an empty message, so the
        // caller's comparison fails too.
        ADD_FAILURE() << "no StageClientError";
        return {};
    }

    // The status of the http::StatusError that `body` throws.
    static long status_error(const std::function<void()>& body) {
        try {
            body();
        } catch (const StageClientError& error) {
            // A StageClientError is reported as a failure rather than returned, because these
            // checks expect the status to pass through untouched; 0 comes back when nothing is
            // thrown.
            ADD_FAILURE() << "StageClientError: " << error.what();
        } catch (const http::StatusError& error) {
            return error.status();
        }
        ADD_FAILURE() << "no StatusError";
        return 0;
    }
};

// Headers appear only once a non-empty credential is connected. A saved cluster id alone, a null
// credential or an empty one give none. The token's spaces are kept, so " tok en " yields two
// spaces after Bearer.
TEST_F(StageClient, CredentialHeaderOnlyWithASavedCredentialExactlyAsSaved) {
    EXPECT_TRUE(stage::_auth_headers().empty());
    tarvo_cli::compute::state::save({{"cluster_id", "c-1"}});
    EXPECT_TRUE(stage::_auth_headers().empty());
    connect(std::nullopt);
    EXPECT_TRUE(stage::_auth_headers().empty());
    connect("");
    EXPECT_TRUE(stage::_auth_headers().empty());
    connect(" tok en ");
    EXPECT_THAT(stage::_auth_headers(), ElementsAre(Pair("Authorization", "Bearer  tok en ")));
}

// The digest depends only on the bytes: "abc" under a .txt name gives the same value, and one
// changed byte gives another.
TEST_F(StageClient, DigestIsTheMd5OfTheBytesAsStored) {
    EXPECT_EQ(stage::compute_csv_md5(write("empty.csv", "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(stage::compute_csv_md5(write("abc.csv", "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(stage::compute_csv_md5(write("other-name.txt", "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(stage::compute_csv_md5(write("abd.csv", "abd")), "900150983cd24fb0d6963f7d28e17f72");
    // Longer than one read, ending inside the last one.
    EXPECT_EQ(stage::compute_csv_md5(write("long.csv", std::string(3 * (1 << 20) + 7, 'a'))),
              "0f1e73b266306a333f55a71e1fbf5c47");
    // A missing file throws the filesystem error instead of yielding a digest.
    EXPECT_THROW(stage::compute_csv_md5(home() / "missing.csv"), fs::filesystem_error);
}

// check_name returns the uuid of the dataset with that exact name, or nullopt. The name travels as
// one query parameter, so the & must arrive intact. A scripted 422 surfaces as a StatusError, not
// as "not found".
TEST_F(StageClient, NameLookUp) {
    const std::string uuid = node.add_dataset("pump & line", k_csv);
    EXPECT_EQ(stage::check_name(node.url(), "pump & line"), uuid);
    EXPECT_EQ(stage::check_name(node.url(), "other"), std::nullopt);
    const auto calls = node.calls("datasets.list");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].query, ElementsAre(Pair("name", "pump & line")));
    node.script("datasets.list", Reply::json({{"detail", "x"}}, 422));
    EXPECT_EQ(status_error([&] { stage::check_name(node.url(), "x"); }), 422);
}

TEST_F(StageClient, UploadSendsTheFormAndStreamsTheFile) {
    connect("node-secret");
    const fs::path csv = write("pump line.csv", k_csv);
    // Upload sends a multipart form: name, has_units as the text "true", no reuse_uuid part, and a
    // file part with the on-disk file name (space kept), text/csv and the exact bytes. The answer
    // echoes the name and the client's own digest.
    const auto answer = stage::upload(node.url(), csv, "pump-line", true);
    EXPECT_EQ(answer["name"], "pump-line");
    EXPECT_EQ(answer["content_md5"], stage::compute_csv_md5(csv));
    EXPECT_EQ(answer["row_count"], 2);
    EXPECT_TRUE(node.has_dataset(answer["uuid"]));

    const auto calls = node.calls("datasets.upload");
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.header("authorization"), "Bearer node-secret");
    ASSERT_NE(call.part("name"), nullptr);
    EXPECT_EQ(call.part("name")->value, "pump-line");
    EXPECT_EQ(call.part("has_units")->value, "true");
    EXPECT_EQ(call.part("reuse_uuid"), nullptr);
    const auto* file = call.part("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "pump line.csv");
    EXPECT_EQ(file->content_type, "text/csv");
    EXPECT_EQ(file->size, std::string(k_csv).size());
    EXPECT_EQ(files::read_file(file->saved), k_csv);
}

TEST_F(StageClient, UploadSendsReuseUuidOnlyWhenGivenAndNotEmpty) {
    const fs::path csv = write("d.csv", k_csv);
    const std::string existing = node.add_dataset("d", k_csv);
    // An empty reuse_uuid is treated like none and sends no form part; has_units false goes as the
    // text "false".
    stage::upload(node.url(), csv, "e", false, "");
    stage::upload(node.url(), csv, "d", false, existing);
    const auto calls = node.calls("datasets.upload");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].part("has_units")->value, "false");
    EXPECT_EQ(calls[0].part("reuse_uuid"), nullptr);
    ASSERT_NE(calls[1].part("reuse_uuid"), nullptr);
    EXPECT_EQ(calls[1].part("reuse_uuid")->value, existing);
}

TEST_F(StageClient, AnUploadSendsOnlyTheBytesThatWereChecked) {
    const fs::path csv = write("d.csv", k_csv);
    const std::string size_text = std::string(k_csv);
    // The size and digest from an earlier check, which the upload must still find in the file. No
    // stamp is given here, so only the bytes can show a change.
    const stage::CheckedBytes checked{.size = size_text.size(), .md5 = stage::compute_csv_md5(csv)};
    EXPECT_TRUE(node.has_dataset(stage::upload(node.url(), csv, "same", false, std::nullopt, checked)["uuid"]));

    // Rewritten after the check: the same size, other bytes; then longer; then shorter.
    std::string other = size_text;
    // Changes one digit near the end and keeps the length, so the size alone cannot tell it from
    // the checked bytes.
    other[other.size() - 2] = '9';
    // Each rewrite (same size, longer, shorter) must fail with the same message and stage nothing.
    for (const std::string& content : {other, size_text + "2,22.0,1\n", size_text.substr(0, 20)}) {
        write("d.csv", content);
        try {
            stage::upload(node.url(), csv, "changed", false, std::nullopt, checked);
            ADD_FAILURE() << "other bytes were staged: " << content;
        } catch (const stage::StageClientError& error) {
            EXPECT_EQ(std::string(error.what()), csv.string() +
                                                     " changed while it was being sent; nothing was staged. Stage it "
                                                     "again once it is complete.");
        }
    }
    // Only the first upload reached the node whole.
    for (const auto& call : node.calls("datasets.upload")) {
        if (call.part("name")->value == "changed" && call.part("file") != nullptr) {
            EXPECT_NE(call.part("file")->md5, stage::compute_csv_md5(csv));
        }
    }
}

// read_checked adds a stamp only once the file's times have settled relative to now. The upload
// then goes by that stamp, so a same-size rewrite after the check is still refused.
TEST_F(StageClient, AFileAtRestIsSentOnItsStampAndAnyChangeAfterTheCheckStopsIt) {
    const fs::path csv = write("d.csv", k_csv);
    // A file just written is read without a stamp: its times may not show a write right after.
    EXPECT_FALSE(stage::read_checked(csv, {}).stamp.has_value());
    // Its times a while back, then a wait for the inode's change time to settle too.
    fs::last_write_time(csv, fs::file_time_type::clock::now() - std::chrono::seconds(10));
    // Current wall-clock time in nanoseconds since the epoch, the value files::settled is given to
    // compare the file's times against.
    const auto now_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The callback returns false, so the read is used only for the file's times; it is polled
    // every 50 ms until they count as settled.
    while (!files::settled(files::read_chunks(csv, [](std::string_view) { return false; }), now_ns()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const stage::CheckedBytes checked = stage::read_checked(csv, {});
    ASSERT_TRUE(checked.stamp.has_value());
    EXPECT_TRUE(node.has_dataset(stage::upload(node.url(), csv, "same", false, std::nullopt, checked)["uuid"]));

    // The same size, one byte other: only the stamp can tell.
    std::string other = k_csv;
    other[other.size() - 2] = '9';
    { std::ofstream(csv, std::ios::binary | std::ios::in) << other; }
    EXPECT_THROW(stage::upload(node.url(), csv, "changed", false, std::nullopt, checked), stage::StageClientError);
    for (const auto& call : node.calls("datasets.upload")) {
        if (call.part("name")->value == "changed" && call.part("file") != nullptr) {
            EXPECT_NE(call.part("file")->md5, stage::compute_csv_md5(csv));
        }
    }
}

TEST_F(StageClient, UploadOfAMissingFileFailsBeforeAnyRequest) {
    // The file is opened before any request, so a missing path throws filesystem_error and the
    // node's journal stays empty.
    EXPECT_THROW(stage::upload(node.url(), home() / "missing.csv", "x", false), fs::filesystem_error);
    EXPECT_TRUE(node.journal().empty());
}

TEST_F(StageClient, RejectionsCarryTheNodesDetail) {
    const fs::path csv = write("d.csv", k_csv);
    struct Case {
        Reply reply;
        std::string message;
    };
    // The refusal message comes from the reply. A text detail or plain body is used as is. A web
    // page or empty body becomes the status and its reason. Other JSON is dumped compactly, and a
    // detail that is not text is rendered with single quotes and None.
    const Case cases[] = {
        {Reply::json({{"detail", "The CSV has no header row"}}, 422), "The CSV has no header row"},
        {Reply::text("plain words", 422), "plain words"},
        // A web page is no message: the status and its reason instead, whatever the page claims to be.
        {Reply::html("<html><body><h1>Unprocessable</h1></body></html>", 422), "422 Unprocessable Entity"},
        {Reply::text("\n<!DOCTYPE html><html><body>bad</body></html>", 422), "422 Unprocessable Entity"},
        {Reply::text("", 422), "422 Unprocessable Entity"},
        {Reply::json({{"error", "bad"}}, 422), R"({"error":"bad"})"},
        {Reply::json({{"detail", Json::array({{{"loc", {"body", 1}}, {"msg", "it's missing"}, {"ok", nullptr}}})}},
                     422),
         R"([{'loc': ['body', 1], 'msg': "it's missing", 'ok': None}])"},
        {Reply::json({{"detail", 2.5}}, 422), "2.5"},
        {Reply::json(Json::array({1, true}), 422), "[1,true]"},
    };
    for (const Case& c : cases) {
        node.script("datasets.upload", c.reply);
        EXPECT_EQ(stage_error([&] { stage::upload(node.url(), csv, "d", false); }), c.message);
    }
    // A 500 is not turned into a message; it passes through as the StatusError.
    node.script("datasets.upload", Reply::json({{"detail", "boom"}}, 500));
    EXPECT_EQ(status_error([&] { stage::upload(node.url(), csv, "d", false); }), 500);
}

TEST_F(StageClient, IntrospectionGivesTheColumnsInTheNodesOrder) {
    const std::string uuid = node.add_dataset("d", k_csv, true);
    // ordered_json keeps the node's column order. A 422 passes through as a status, while an
    // answer lacking "columns" (here "cols") is called malformed.
    const Json columns = stage::introspect(node.url(), uuid);
    std::vector<std::string> names;
    for (const auto& [name, column] : columns.items()) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("time", "s_temp", "a_valve"));
    EXPECT_EQ(columns["s_temp"]["units"], "C");
    EXPECT_EQ(columns["s_temp"]["variable_type"], "Continuous");

    node.script("datasets.introspect", Reply::json({{"detail", "unreadable"}}, 422));
    EXPECT_EQ(status_error([&] { stage::introspect(node.url(), uuid); }), 422);
    node.script("datasets.introspect", Reply::json({{"cols", {}}}));
    EXPECT_EQ(stage_error([&] { stage::introspect(node.url(), uuid); }),
              "Compute node returned a malformed answer to the introspection");
}

TEST_F(StageClient, IdsAreOneEncodedPathSegment) {
    node.script("datasets.introspect", Reply::json({{"columns", Json::object()}}));
    // An id with dots, slashes and a question mark is percent-encoded into one path segment, so it
    // neither climbs the path nor starts a query.
    stage::introspect(node.url(), "../x/y?z");
    const auto journal = node.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].path, "/ml/datasets/..%2Fx%2Fy%3Fz/introspect");
    EXPECT_TRUE(journal[0].query.empty());
}

TEST_F(StageClient, SidecarIsSentAsItIsAndTheAnswerReturned) {
    connect("node-secret");
    const std::string uuid = node.add_dataset("d", k_csv, true);
    const Json sidecar{{"sensor_variables", {"s_temp"}},
                       {"replica_variables", Json::array()},
                       {"action_variables", {"a_valve"}},
                       {"datetime_column", "time"},
                       {"has_units", true}};
    // The sidecar goes out as JSON with its members in the given order, compared here through
    // dump(); the node's answer with its cycle and sorting reports is returned to the caller.
    const Json answer = stage::put_sidecar(node.url(), uuid, sidecar);
    EXPECT_EQ(node.sidecar(uuid), sidecar);
    EXPECT_EQ(answer["cycles"]["count"], 1);
    EXPECT_EQ(answer["datetime_sorted"]["rows_moved"], 0);
    const auto calls = node.calls("datasets.sidecar");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header("content-type"), "application/json");
    EXPECT_EQ(calls[0].json().dump(), sidecar.dump());

    node.script("datasets.sidecar", Reply::json({{"detail", "Unknown column 'x'"}}, 422));
    EXPECT_EQ(stage_error([&] { stage::put_sidecar(node.url(), uuid, sidecar); }), "Unknown column 'x'");
}

// delete_ accepts only a receipt whose "deleted" equals the uuid exactly. Another id, other letter
// case, null, a missing member, an array or plain text all raise the same error.
TEST_F(StageClient, DeletionNeedsTheExactReceipt) {
    const std::string uuid = node.add_dataset("d", k_csv);
    stage::delete_(node.url(), uuid);
    EXPECT_FALSE(node.has_dataset(uuid));

    std::string upper = uuid;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Reply& reply :
         {Reply::json({{"deleted", "other"}}), Reply::json({{"deleted", upper}}), Reply::json({{"deleted", nullptr}}),
          Reply::json(Json::object()), Reply::json(Json::array({uuid})), Reply::text("done")}) {
        node.script("datasets.delete", reply);
        EXPECT_EQ(stage_error([&] { stage::delete_(node.url(), uuid); }),
                  "Compute node returned a different dataset deletion receipt")
            << reply.body;
    }
    // The dataset is already gone after the first deletion, so without a scripted reply the node
    // answers 404, which passes through.
    EXPECT_EQ(status_error([&] { stage::delete_(node.url(), uuid); }), 404);
}

// has_local_dataset looks the uuid up in the node's listing; an empty list, or entries without a
// uuid, count as absent.
TEST_F(StageClient, RegistryCheck) {
    const std::string uuid = node.add_dataset("d", k_csv);
    EXPECT_TRUE(stage::has_local_dataset(node.url(), uuid));
    EXPECT_FALSE(stage::has_local_dataset(node.url(), "other"));
    node.script("datasets.list", Reply::json({{"datasets", Json::array()}}));
    EXPECT_FALSE(stage::has_local_dataset(node.url(), uuid));
    node.script("datasets.list", Reply::json({{"datasets", Json::array({{{"name", "no uuid"}}})}}));
    EXPECT_FALSE(stage::has_local_dataset(node.url(), uuid));
}

TEST_F(StageClient, RegistryCheckFailuresAreOneErrorWithTheirCause) {
    struct Case {
        Reply reply;
        std::string cause;
    };
    // Every failure of the registry check becomes one StageClientError with a fixed message, with
    // the original error nested inside: malformed listings, a body that is not JSON, and an error
    // status.
    const Case cases[] = {
        {Reply::json({{"datasets", {{"uuid", "x"}}}}), "Malformed node dataset listing"},
        {Reply::json({{"datasets", {"x"}}}), "Malformed node dataset listing"},
        {Reply::json({{"items", Json::array()}}), "Malformed node dataset listing"},
        {Reply::json(Json::array()), "Malformed node dataset listing"},
        {Reply::text("<html>"), "the reply of " + node.url() + "/ml/datasets (status 200) is not JSON"},
        {Reply::json({{"detail", "x"}}, 500), "status 500 from " + node.url() + "/ml/datasets"},
    };
    // Checks the outer message, then rethrows the nested cause. An empty expected cause skips
    // comparing its text; this is used for the refused connection, whose wording is not fixed
    // here.
    const auto check = [&](const std::string& expected_cause, const std::string& node_url) {
        try {
            stage::has_local_dataset(node_url, "x");
            ADD_FAILURE() << "no error";
        } catch (const StageClientError& error) {
            EXPECT_STREQ(error.what(), "Could not verify the connected node's dataset registry");
            try {
                std::rethrow_if_nested(error);
                ADD_FAILURE() << "no cause";
            } catch (const std::exception& cause) {
                if (!expected_cause.empty()) {
                    EXPECT_EQ(cause.what(), expected_cause);
                }
            }
        }
    };
    for (const Case& c : cases) {
        node.script("datasets.list", c.reply);
        check(c.cause, node.url());
    }
    // A port that refuses connections, so the nested cause is a transport failure.
    const tarvo_test::RefusingPort stopped;
    check("", stopped.url());
}

TEST_F(StageClient, ClusteringCache) {
    connect("node-secret");
    const Json entries = Json::array({
        {{"lens", "aggregate"}, {"categorical_variable", nullptr}, {"n_clusters", nullptr}, {"n_clusters_resolved", 4}},
        {{"lens", "categorical"}, {"categorical_variable", "mode"}, {"n_clusters", 0}, {"n_clusters_resolved", 0}},
        {{"lens", "temporal"}, {"categorical_variable", nullptr}, {"n_clusters", 3}, {"n_clusters_resolved", 3}},
    });
    node.set_clusters("d-1", entries);
    // Listing filters by dataset_uuid, and an unknown dataset gives an empty array.
    EXPECT_EQ(stage::list_clusters(node.url(), "d-1"), entries);
    EXPECT_EQ(stage::list_clusters(node.url(), "d-2"), Json::array());
    EXPECT_THAT(node.calls("clusters.cache")[0].query, ElementsAre(Pair("dataset_uuid", "d-1")));

    // Deletion always sends lens, sends categorical_variable only when present and non-empty, and
    // sends n_clusters whenever given, even 0. The third call asks for 4 where the temporal entry
    // holds 3, so nothing matches and it returns false.
    EXPECT_TRUE(stage::delete_clusters(node.url(), "d-1", "aggregate", "", std::nullopt));
    EXPECT_TRUE(stage::delete_clusters(node.url(), "d-1", "categorical", "mode", 0));
    EXPECT_FALSE(stage::delete_clusters(node.url(), "d-1", "temporal", std::nullopt, 4));
    EXPECT_EQ(node.clusters("d-1").size(), 1u);
    const auto calls = node.calls("clusters.delete");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_THAT(calls[0].query, ElementsAre(Pair("lens", "aggregate")));
    EXPECT_THAT(calls[1].query, ElementsAre(Pair("lens", "categorical"), Pair("categorical_variable", "mode"),
                                            Pair("n_clusters", "0")));
    EXPECT_THAT(calls[2].query, ElementsAre(Pair("lens", "temporal"), Pair("n_clusters", "4")));

    node.script("clusters.cache", Reply::json({{"detail", "x"}}, 422));
    EXPECT_EQ(status_error([&] { stage::list_clusters(node.url(), "d-1"); }), 422);
}

TEST_F(StageClient, ClusterDeletionAnswerIsReadByItsTruth) {
    struct Case {
        Json answer;
        bool deleted;
    };
    // "deleted" is read by its truth: non-zero numbers and non-empty text count as true; false, 0,
    // null, empty text and a missing member count as false.
    const Case cases[] = {
        {{{"deleted", true}}, true},   {{{"deleted", 2}}, true},  {{{"deleted", "yes"}}, true},
        {{{"deleted", false}}, false}, {{{"deleted", 0}}, false}, {{{"deleted", nullptr}}, false},
        {{{"deleted", ""}}, false},    {Json::object(), false},
    };
    for (const Case& c : cases) {
        node.script("clusters.delete", Reply::json(c.answer));
        EXPECT_EQ(stage::delete_clusters(node.url(), "d", "aggregate", std::nullopt, std::nullopt), c.deleted)
            << c.answer;
    }
}

TEST_F(StageClient, TheFakeNodeAnswersOddClusterSlotsWithoutFailing) {
    // Malformed slots in the fake's cache are kept and skipped rather than breaking the delete,
    // and a non-numeric n_clusters in a raw request gets 422.
    node.set_clusters("d-1", Json::array({{{"lens", nullptr}}, "not an entry", {{"lens", "aggregate"}}}));
    EXPECT_TRUE(stage::delete_clusters(node.url(), "d-1", "aggregate", std::nullopt, std::nullopt));
    EXPECT_EQ(node.clusters("d-1"), Json::array({{{"lens", nullptr}}, "not an entry"}));
    const http::Response reply =
        http::send({.method = "DELETE", .url = node.url() + "/ml/datasets/d-1/clusters?lens=x&n_clusters=many"});
    EXPECT_EQ(reply.status, 422);
}

// Downloads episode 3 of analysis sim/1 to traces/episode_000003.csv in a temporary folder. The
// traces folder is not made in advance, so tests can check whether a download creates it.
class TraceDownload : public StageClient {
protected:
    // Sorted names in the traces folder, so a leftover temporary file shows up.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_folder)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void download(long long episode = 3) {
        stage::download_analysis_trace(node.url(), "d-1", "sim/1", episode, m_dest);
    }

    tarvo_test::TempDir m_out;
    fs::path m_folder = m_out.path() / "traces";
    fs::path m_dest = m_folder / "episode_000003.csv";
};

TEST_F(TraceDownload, WritesTheBodyAsReceived) {
    connect("node-secret");
    // CRLF line ends and a 3 MiB tail check that the body is written byte for byte across many
    // chunks, and that only the final file is left in the folder.
    const std::string csv = "t,y,y_pred\r\n0,1,1.5\r\n" + std::string(3 << 20, 'x');
    node.set_trace("d-1", "sim/1", 3, csv);
    download();
    EXPECT_EQ(files::read_file(m_dest), csv);
    EXPECT_THAT(folder_entries(), ElementsAre("episode_000003.csv"));
    const auto calls = node.journal();
    ASSERT_EQ(calls.size(), 1u);
    // The slash in the analysis id is encoded into one segment, and the episode travels as the
    // episodes query.
    EXPECT_EQ(calls[0].path, "/ml/analysis/d-1/sim%2F1/trace");
    EXPECT_THAT(calls[0].query, ElementsAre(Pair("episodes", "3")));
    EXPECT_EQ(calls[0].header("authorization"), "Bearer node-secret");
}

TEST_F(TraceDownload, FailuresNeverTouchTheDestinationNorLeaveAPartialFile) {
    fs::create_directories(m_folder);
    // An earlier file holds "old", and no failure below may replace it or leave a temporary file
    // beside it. With no trace set on the node, the first download reports the episode as not
    // analyzed.
    files::write_atomically(m_dest, "old");
    EXPECT_EQ(stage_error([&] { download(); }), "episode 3 is not analyzed on this node");
    node.script("analysis.trace", Reply::json({{"detail", "analysis is stale"}}, 422));
    EXPECT_EQ(stage_error([&] { download(); }), "analysis is stale");
    node.script("analysis.trace", Reply::json({{"detail", "x"}}, 500));
    EXPECT_EQ(status_error([&] { download(); }), 500);
    // A redirect is not followed; a status outside the handled ones gets its own message naming
    // it.
    node.script("analysis.trace", Reply::text("see elsewhere", 302));
    EXPECT_EQ(stage_error([&] { download(); }), "Compute node answered the trace download with status 302");
    // cut_after ends the connection after 1 MiB of a 2 MiB body, so the transfer fails part-way
    // with a TransportError.
    node.script("analysis.trace",
                Reply{.body = std::string(2 << 20, 'y'), .content_type = "text/csv", .cut_after = 1 << 20});
    EXPECT_THROW(download(), http::TransportError);
    EXPECT_EQ(files::read_file(m_dest), "old");
    EXPECT_THAT(folder_entries(), ElementsAre("episode_000003.csv"));
}

TEST_F(TraceDownload, ARefusalMakesNeitherTheFolderNorAFile) {
    node.script("analysis.trace", Reply::json({{"detail", "analysis is stale"}}, 422));
    // Neither refusal, the 422 or the not-analyzed answer, leaves the traces folder behind.
    EXPECT_EQ(stage_error([&] { download(); }), "analysis is stale");
    EXPECT_EQ(stage_error([&] { download(); }), "episode 3 is not analyzed on this node");
    EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(TraceDownload, AStopSignalDuringTheTransferLeavesNoTemporaryFile) {
    exits::install_interrupt_handler();
    // For each stop signal, the node holds its reply for 60 s while a helper thread waits until
    // the request reaches the journal and then signals this process. The download must throw
    // Interrupted, the status must be 128 plus the signal, and no destination or temporary file
    // may remain.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        exits::clear_interrupt();
        const std::size_t asked_before = node.journal().size();
        node.script("analysis.trace", Reply{.body = "t,y\n0,1\n", .content_type = "text/csv", .delay = 60s});
        std::thread sender([&] {
            while (node.journal().size() == asked_before) std::this_thread::sleep_for(5ms);
            ::kill(::getpid(), signal);
        });
        EXPECT_THROW(download(), exits::Interrupted) << strsignal(signal);
        sender.join();
        EXPECT_EQ(exits::interrupt_status(), 128 + signal);
        EXPECT_FALSE(fs::exists(m_dest)) << strsignal(signal);
        if (fs::exists(m_folder)) {
            EXPECT_THAT(folder_entries(), ElementsAre()) << strsignal(signal);
        }
    }
    // Clears the flag so the last interrupt does not carry into later tests.
    exits::clear_interrupt();
}

TEST_F(TraceDownload, The409TestComesBeforeTheOthers) {
    // Even with a detail of "conflict", a 409 gives the fixed not-analyzed message with the
    // requested episode, 7, so the 409 case is decided before the detail is used.
    node.script("analysis.trace", Reply::json({{"detail", "conflict"}}, 409));
    EXPECT_EQ(stage_error([&] { download(7); }), "episode 7 is not analyzed on this node");
}

TEST_F(StageClient, FailedRequestsAndErrorStatusesPassThroughUnchanged) {
    const fs::path csv = write("d.csv", k_csv);
    // The client function, on the node at an address, and the node operation it calls.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> operations{
        {"datasets.list", [&](const std::string& url) { stage::check_name(url, "d"); }},
        {"datasets.upload", [&](const std::string& url) { stage::upload(url, csv, "d", false); }},
        {"datasets.introspect", [&](const std::string& url) { stage::introspect(url, "d-1"); }},
        {"datasets.sidecar", [&](const std::string& url) { stage::put_sidecar(url, "d-1", Json::object()); }},
        {"datasets.delete", [&](const std::string& url) { stage::delete_(url, "d-1"); }},
        {"clusters.cache", [&](const std::string& url) { stage::list_clusters(url, "d-1"); }},
        {"clusters.delete",
         [&](const std::string& url) { stage::delete_clusters(url, "d-1", "aggregate", std::nullopt, std::nullopt); }},
        {"analysis.trace",
         [&](const std::string& url) { stage::download_analysis_trace(url, "d-1", "s", 0, home() / "t.csv"); }},
    };
    // Every operation passes a 503 through as a StatusError, and a refused connection as a
    // TransportError; the trace download must leave no file behind either.
    for (const auto& [name, operation] : operations) {
        node.script(name, Reply::json({{"detail", "boom"}}, 503));
        EXPECT_EQ(status_error([&] { operation(node.url()); }), 503) << name;
    }
    const tarvo_test::RefusingPort stopped;
    for (const auto& [name, operation] : operations)
        EXPECT_THROW(operation(stopped.url()), http::TransportError) << name;
    EXPECT_FALSE(fs::exists(home() / "t.csv"));
}

TEST_F(StageClient, CredentialGoesOnlyWithTheChangingRequests) {
    const std::string uuid = node.add_dataset("d", k_csv);
    node.set_trace(uuid, "s", 0, "a\n1\n");
    const fs::path csv = write("e.csv", k_csv);
    const fs::path dest = home() / "trace.csv";
    const auto every_operation = [&] {
        stage::check_name(node.url(), "d");
        stage::introspect(node.url(), uuid);
        stage::has_local_dataset(node.url(), uuid);
        stage::list_clusters(node.url(), uuid);
        const std::string staged = stage::upload(node.url(), csv, "e", false)["uuid"];
        stage::put_sidecar(node.url(), staged, Json::object());
        stage::delete_clusters(node.url(), staged, "aggregate", std::nullopt, std::nullopt);
        stage::download_analysis_trace(node.url(), uuid, "s", 0, dest);
        stage::delete_(node.url(), staged);
    };
    const auto credentialed_call = [](const tarvo_fakes::Request& call) {
        // A request carries the bearer header when it is not a GET, or when it is the trace
        // download, a GET under /ml/analysis/.
        return call.method != "GET" || call.path.starts_with("/ml/analysis/");
    };

    connect("node-secret");
    every_operation();
    for (const auto& call : node.journal()) {
        EXPECT_EQ(call.header("authorization"),
                  credentialed_call(call) ? std::optional<std::string>("Bearer node-secret") : std::nullopt)
            << call.method << " " << call.path;
    }
    // Nine requests: has_local_dataset's listing is among them, and no operation makes a second
    // call.
    EXPECT_EQ(node.journal().size(), 9u);

    // Deleting the saved compute state removes the credential, so the second run must send no
    // authorization header at all.
    tarvo_cli::compute::state::delete_();
    const std::size_t before = node.journal().size();
    every_operation();
    const auto journal = node.journal();
    for (std::size_t i = before; i < journal.size(); ++i) {
        EXPECT_FALSE(journal[i].header("authorization").has_value()) << journal[i].method << " " << journal[i].path;
    }
}

}  // namespace
