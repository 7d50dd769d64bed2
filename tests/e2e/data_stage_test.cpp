// `tarvo data stage` against the fake platform and the fake compute node.

#include <sys/stat.h>

#include "data_fixture.hpp"
#include "tarvo_cli/platform/stage_client.hpp"

namespace {

using tarvo_fakes::Reply;
using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;

// Header of a CSV whose columns are all settled by their names but one, "time".
constexpr const char* k_header = "time,s_temp,a_valve,r_pressure\n";
// Two data rows with ascending times, so runs on this CSV report "(2 rows)" and find 'time'
// already in order.
constexpr const char* k_rows = "0,20.5,0,101.3\n1,21.0,1,101.2\n";

// Each answer is one line of stdin for one prompt, and an empty answer takes the prompt's default.
// For example, lines({"", "5"}) gives "\n5\n".
std::string lines(const std::vector<std::string>& answers) {
    std::string out;
    for (const std::string& answer : answers) out += answer + "\n";
    return out;
}

// The questions of a plain run: no units row, and the time column as Datetime.
const std::string k_no_units_time_datetime = lines({"", "5"});

// The digest comes from the CLI's own stage_client helper, so the tests compare what the node and
// the platform received with what the CLI computes for the same file.
std::string md5_of(const std::filesystem::path& path) {
    return tarvo_cli::platform::stage_client::compute_csv_md5(path);
}

// Runs `tarvo data stage` through the DataWorld fixture. Its node and platform fakes keep a
// journal of calls, which the assertions below inspect after each run.
class Stage : public tarvo_test::DataWorld {
protected:
    // Every call rewrites pump.csv with the same bytes, so repeated runs in one test stage
    // identical content and get the same digest.
    std::filesystem::path pump() const { return write_csv("pump.csv", std::string(k_header) + k_rows); }

    // Options go after the CSV path, and input is fed to the run's stdin.
    RunResult stage(const std::filesystem::path& csv, const std::vector<std::string>& options,
                    const std::string& input) const {
        // The argument vector starts at the data subcommand; data() is expected to supply the rest
        // of the command line.
        std::vector<std::string> args{"stage", csv.string()};
        args.insert(args.end(), options.begin(), options.end());
        return data(args, input);
    }

    // The uuid the last upload was staged under: the first dataset the node was asked about after it.
    std::string uploaded_uuid() const {
        // The journal is scanned in order. After each POST /ml/datasets, the next call under
        // /ml/datasets/<uuid> names the stored copy, and a later upload overwrites the result, so
        // the last one wins.
        const std::string prefix = "/ml/datasets/";
        std::string uuid;
        bool uploaded = false;
        for (const auto& call : node.journal()) {
            if (call.method == "POST" && call.path == "/ml/datasets") {
                uploaded = true;
            } else if (uploaded && call.path.starts_with(prefix)) {
                // The uuid runs up to the next '/', or to the end of the path when there is none.
                // For example, "/ml/datasets/abc/introspect" gives "abc".
                uuid = call.path.substr(prefix.size(), call.path.find('/', prefix.size()) - prefix.size());
                // Resetting the flag means only the first per-dataset call after an upload is
                // read. Later calls, such as deletes of other datasets, cannot replace it.
                uploaded = false;
            }
        }
        // This is empty when no upload was followed by a call about a single dataset.
        return uuid;
    }

    // Only requests the node journaled under the datasets.upload operation are returned, in the
    // order they arrived.
    std::vector<tarvo_fakes::Request> uploads() const { return node.calls("datasets.upload"); }

    // The part of a run's questions that follows the units answer.
    static std::string roles_transcript(const std::string& uuid, const std::string& name) {
        // The row count is fixed at 2 to match k_rows, so this only fits runs on pump().
        return "Uploaded " + name + " (2 rows) -> " + uuid +
               "\nAssigning Datetime sorts the staged CSV by it; skip it if rows are in order.\n"
               "3 variables auto-assigned roles, excluded from selection\n"
               "Choose a role for each column:\n"
               "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Action  5) Datetime\n"
               "time [None (ignore)]: 5\n";
    }

    // What a failed run says of a node copy it leaves without a platform record.
    static std::string left_on_node(const std::string& name, const std::string& uuid) {
        // The unstage command names the uuid, not the dataset name, so the user can remove a node
        // copy that has no platform record.
        return "'" + name + "' (" + uuid +
               ") stays on the compute node without a platform record: stage the CSV again to finish, or remove it "
               "with `tarvo data unstage " +
               uuid + "`.\n";
    }

    // The transcript shows each answer after its prompt. Here the answer is empty, which takes
    // default 1) No and leaves the line ending in ": \n".
    static constexpr const char* k_units_question =
        "Does this CSV have a units row?\n  1) No\n  2) Yes\nChoose 1-2 [1]: \n";
};

// An empty option list means no --name, so the name prompt appears and defaults to the file stem.
TEST_F(Stage, AFewMegabytesOfCsvBecomeANodeCopyAndAPlatformRecord) {
    std::string csv = k_header;
    // The CSV grows row by row until it reaches 3 MiB (3,145,728 bytes). The first rows are 27
    // bytes each, so the row count is derived below rather than written out.
    for (int i = 0; csv.size() < 3 * 1024 * 1024; ++i) csv += std::to_string(i) + ",20.512345,0.5,101.325001\n";
    const auto path = write_csv("pump.csv", csv);

    // The answers are: the default name, the default "no units row", and role 5 (Datetime) for
    // time. The other three columns are assigned by their prefixes and are not asked about.
    const auto r = stage(path, {}, lines({"", "", "5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string uuid = uploaded_uuid();
    // One newline ends each line, so subtracting the header line leaves the number of data rows.
    const long long rows = std::count(csv.begin(), csv.end(), '\n') - 1;
    EXPECT_EQ(r.out, "Dataset name [pump]: \n" + std::string(k_units_question) + "Uploaded pump (" +
                         std::to_string(rows) + " rows) -> " + uuid +
                         "\nAssigning Datetime sorts the staged CSV by it; skip it if rows are in order.\n"
                         "3 variables auto-assigned roles, excluded from selection\n"
                         "Choose a role for each column:\n"
                         "  choices: 1) None (ignore)  2) Sensor  3) Replica  4) Action  5) Datetime\n"
                         "time [None (ignore)]: 5\n"
                         "'time' already in time order\n"
                         "Staged 'pump' \u2014 2 sensor(s), 1 action(s), 1 episode(s). Use it with `tarvo data "
                         "stats pump`, `tarvo sim train pump`, `tarvo cluster create pump`.\n");

    // The node got the file whole, with the credential.
    const auto calls = uploads();
    // A single upload request means the file was not split over several requests.
    ASSERT_EQ(calls.size(), 1u);
    const auto& upload = calls.front();
    EXPECT_EQ(upload.header("authorization"), "Bearer node-secret");
    EXPECT_EQ(upload.part("file")->filename, "pump.csv");
    // Size and digest together show that the node got every byte of the file, unaltered.
    EXPECT_EQ(upload.part("file")->size, csv.size());
    EXPECT_EQ(upload.part("file")->md5, md5_of(path));
    EXPECT_EQ(upload.part("name")->value, "pump");
    EXPECT_EQ(upload.part("has_units")->value, "false");
    // A fresh stage sends no reuse_uuid part. Only overwrites and reattachments send one.
    EXPECT_EQ(upload.part("reuse_uuid"), nullptr);

    // r_pressure appears among both the sensors and the replicas. The two sensor_variables match
    // the "2 sensor(s)" line of the transcript.
    const Json sidecar = Json::parse(R"({"sensor_variables": ["s_temp", "r_pressure"],
        "replica_variables": ["r_pressure"], "action_variables": ["a_valve"],
        "datetime_column": "time", "has_units": false})");
    EXPECT_EQ(node.sidecar(uuid), sidecar);

    // The platform's record points at the node copy and carries its schema.
    ASSERT_EQ(platform.calls("datasets.register").size(), 1u);
    const Json record = datasets().at(0);
    EXPECT_EQ(record["id"], uuid);
    EXPECT_EQ(record["name"], "pump");
    EXPECT_EQ(record["clusterId"], "c-1");
    EXPECT_EQ(record["contentMd5"], md5_of(path));
    EXPECT_EQ(record["filename"], "pump.csv");
    EXPECT_EQ(record["hasUnits"], false);
    EXPECT_EQ(record["rowCount"], rows);
    // Comparing the dumped text, not the values, also checks that the keys come in the order they
    // were sent.
    EXPECT_EQ(record["sidecar"].dump(), sidecar.dump());  // as sent, in order
    // A count of 1 matches "1 episode(s)" in the transcript, with nothing dropped as short.
    EXPECT_EQ(record["cycles"], Json::parse(R"({"count": 1, "short_dropped": 0, "min_cycle_duration": null})"));
    std::vector<std::string> columns;
    // Column names are collected in the record's iteration order, and the expectation below is the
    // CSV's header order.
    for (const auto& [column, description] : record["introspection"].items()) columns.push_back(column);
    EXPECT_EQ(columns, (std::vector<std::string>{"time", "s_temp", "a_valve", "r_pressure"}));
    // The fake node should have matched every request the run made.
    EXPECT_TRUE(node.unmatched().empty());
}

// The node is scripted to answer with an existing copy's uuid, a digest of 32 'f's, and no
// row_count. The run must accept that digest and print "?" for the missing count.
TEST_F(Stage, TheRecordCarriesWhatTheNodeAnswered) {
    // Without reattachment the node's digest is not compared, and a missing row count stays missing.
    const std::string stored = node.add_dataset("pump", std::string(k_header) + k_rows);
    // A digest that differs from the file's own is still accepted here, because no reattachment is
    // involved.
    node.script("datasets.upload", Reply::json({{"uuid", stored}, {"content_md5", std::string(32, 'f')}}));
    const auto r = stage(pump(), {"--name", "new"}, k_no_units_time_datetime);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nUploaded new (? rows) -> " + stored + "\n"));
    const Json record = datasets().at(0);
    EXPECT_EQ(record["contentMd5"], std::string(32, 'f'));
    // The record must leave out rowCount, not fill in a guess, when the node gives none.
    EXPECT_FALSE(record.contains("rowCount"));
}

// A directory and a fifo both end up as "No such file". The fifo also checks that the run does not
// block trying to read it.
TEST_F(Stage, BadInputGetsOneClearErrorBeforeAnythingIsSent) {
    std::filesystem::create_directory(sandbox.home() / "folder.csv");
    // The 0600 mode lets only the test's user read or write the fifo.
    ASSERT_EQ(::mkfifo((sandbox.home() / "fifo.csv").c_str(), 0600), 0);
    struct Case {
        std::string file;
        std::optional<std::string> content;  // absent: made above, or no such file
        std::string error;                   // after the path
    };
    const std::string empty = " is empty: a CSV needs a header row and at least one data row.\n";
    const std::string no_rows = " has a header row but no data rows.\n";
    // Whitespace-only lines count as no content, so blank.csv and bom.csv read as empty. A quoted
    // header spanning two lines is still a single header record, so quoted-header.csv has no data
    // rows.
    const Case cases[] = {
        {"missing.csv", std::nullopt, ""},
        {"folder.csv", std::nullopt, ""},
        {"fifo.csv", std::nullopt, ""},
        {"empty.csv", "", empty},
        {"blank.csv", "\n  \r\n\t\n", empty},
        {"bom.csv", "\xEF\xBB\xBF", empty},
        {"header.csv", "a,b\n", no_rows},
        {"header-blanks.csv",
         "\xEF\xBB\xBF"
         "a,b\r\n\r\n  \n",
         no_rows},
        {"quoted-header.csv", "\"a\nb\",c\n", no_rows},
    };
    // Each case runs the CLI once, with empty stdin, so any prompt that was reached would meet end
    // of input.
    for (const Case& c : cases) {
        const auto path = sandbox.home() / c.file;
        // Only cases with content are written. The folder and fifo were made above, and
        // missing.csv never exists.
        if (c.content) write_csv(c.file, *c.content);
        const auto r = stage(path, {"--name", "x"}, "");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        // Cases with content report the path followed by the case's text. The rest report the same
        // "No such file" line.
        const std::string expected = c.content ? path.string() + c.error : "No such file: " + path.string() + "\n";
        EXPECT_EQ(r.err, expected) << c.file;
    }
    // Not even the node's health or the organization was asked.
    EXPECT_TRUE(node.journal().empty());
    EXPECT_TRUE(platform.journal().empty());
}

// The row holds a byte the node's scripted refusal below calls not UTF-8. The CLI must send it
// without re-encoding.
TEST_F(Stage, BytesInAnyEncodingAreSentAsTheyAreForTheNodeToJudge) {
    const std::string latin1 = std::string(k_header) + "0,caf\xe9,0,101.3\n1,21.0,1,101.2\n";
    const auto path = write_csv("latin1.csv", latin1);
    const auto accepted = stage(path, {"--name", "latin1"}, k_no_units_time_datetime);
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    // Matching digest and size show the bytes went out unchanged.
    EXPECT_EQ(uploads().at(0).part("file")->md5, md5_of(path));
    EXPECT_EQ(uploads().at(0).part("file")->size, latin1.size());

    // The node now refuses with 422. The refusal's detail must reach the user after the fixed
    // prefix.
    node.script("datasets.upload", Reply::json({{"detail", "s_temp: not UTF-8 at row 1"}}, 422));
    // With --name given, the single empty answer goes to the units question, and the refusal comes
    // at upload before any role prompt.
    const auto refused = stage(path, {"--name", "other"}, lines({""}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Could not stage the CSV: s_temp: not UTF-8 at row 1\n");
    // The one record is from the accepted run. The refused run registers nothing.
    EXPECT_EQ(datasets().size(), 1u);
}

// The name look-up lies between the file check and the upload, which gives the test a window to
// change the file's bytes under the run.
TEST_F(Stage, ACsvRewrittenBeforeItIsSentIsNeverStaged) {
    // The node's name look-up comes after the file's check and before the upload; it is held
    // back while the test writes other bytes of the same size into the file.
    const auto path = pump();
    std::string other = std::string(k_header) + k_rows;
    // This replaces the last digit before the final newline ("101.2" becomes "101.9"). The size
    // stays the same, so only the content check can notice the change.
    other[other.size() - 2] = '9';
    // A 2-second delay on the list reply keeps the run waiting while the file is rewritten.
    node.delay("datasets.list", std::chrono::seconds(2));
    bool rewritten = false;
    // sandbox.run polls this predicate. It is used only as a hook to rewrite the file once, after
    // the look-up has started, and always returns false so the run is never interrupted.
    const auto rewrite_during_look_up = [&] {
        if (!rewritten && !node.calls("datasets.list").empty()) {
            write_csv("pump.csv", other);
            rewritten = true;
        }
        return false;  // never interrupts
    };
    const auto r = sandbox.run({"data", "stage", path.string(), "--name", "pump"},
                               {.input = lines({""}), .interrupt_when = rewrite_during_look_up});
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not stage the CSV: " + path.string() +
                         " changed while it was being sent; nothing was staged. Stage it again once it is "
                         "complete.\n");
    // The last piece was held back: whatever reached the node is not a whole file.
    for (const auto& upload : uploads()) {
        const auto* file = upload.part("file");
        // Either no file part arrived, or it is shorter than the file. A complete copy must never
        // reach the node.
        EXPECT_TRUE(file == nullptr || file->size < other.size());
    }
    EXPECT_TRUE(datasets().empty());
}

// Every name look-up answers with a uuid, enough times for the base name and all of plant-1 to
// plant-1000. The search for a free version therefore ends without finding one.
TEST_F(Stage, ANodeThatCallsEveryNameTakenEndsTheSearchForANewVersion) {
    node.script("datasets.list", Reply::json({{"uuid", "6f1c0e2a-0000-4000-8000-000000000009"}}), 1 + 1000);
    // Answer "1" picks a new version, which starts the suffix search.
    const auto r = stage(pump(), {"--name", "plant"}, lines({"1"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "The compute node holds every name from 'plant-1' to 'plant-1000'; stage it under another name with "
              "--name.\n");
    EXPECT_TRUE(uploads().empty());
}

// Answer "2" says there is a units row. The second line is then units, which leaves no data rows.
TEST_F(Stage, AUnitsRowWithoutDataIsRefusedBeforeTheUpload) {
    const auto path = write_csv("units.csv", "time,s_temp\ns,degC\n");
    const auto r = stage(path, {"--name", "units"}, lines({"2"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, path.string() + " has a header row and a units row but no data rows.\n");
    EXPECT_TRUE(uploads().empty());
}

// An explicit empty --name still leads to the prompt. A blank answer is asked again, and "  my
// pump " is trimmed to "my pump" before it is sent.
TEST_F(Stage, TheNamePromptDefaultsToTheFileStemAndAsksAgainForBlanks) {
    const auto r = stage(pump(), {"--name", ""}, lines({"   ", "  my pump ", "", "5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The echoed answers keep the spaces as typed. Only the name that is sent is trimmed.
    EXPECT_THAT(r.out, testing::StartsWith("Dataset name [pump]:    \nDataset name [pump]:   my pump \n"));
    EXPECT_EQ(uploads().at(0).part("name")->value, "my pump");
    // A name that needs quoting is quoted in the commands it suggests; markup in it prints as typed.
    EXPECT_THAT(r.out, HasSubstr("`tarvo data stats 'my pump'`, `tarvo sim train 'my pump'`, `tarvo cluster "
                                 "create 'my pump'`.\n"));
}

// The sidecar reply reports 4 cycles, 2 dropped as shorter than 30, and 12 rows moved by sorting.
// Each of these must appear in the summary.
TEST_F(Stage, OutsideTextPrintsAsItIs) {
    node.script("datasets.sidecar",
                Reply::json({{"cycles", {{"count", 4}, {"short_dropped", 2}, {"min_cycle_duration", 30}}},
                             {"datetime_sorted", {{"rows_moved", 12}}}}));
    // Brackets in the column names and in the name must print literally, not be taken as styling.
    const auto path = write_csv("odd.csv", "[ts],s_[b]\n0,1\n1,2\n");
    const auto r = stage(path, {"--name", "[red]it's"}, lines({"", "5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Uploaded [red]it's (2 rows) -> "));
    EXPECT_THAT(r.out, HasSubstr("\nSorted by '[ts]': 12 row(s) moved\n"));
    // The apostrophe is quoted for a shell by closing the single quote, adding "'" and reopening,
    // which gives '[red]it'"'"'s'.
    EXPECT_THAT(r.out, HasSubstr("Staged '[red]it's' \u2014 1 sensor(s), 0 action(s), 4 episode(s) (2 shorter than 30 "
                                 "rows left out). Use it with `tarvo data stats '[red]it'\"'\"'s'`,"));
}

// The node holds plant and plant-1, so a new version must skip to plant-2.
TEST_F(Stage, ANameTheNodeHoldsAsksWhetherToMakeANewVersionOverwriteOrCancel) {
    node.add_dataset("plant", "a\n1\n");
    node.add_dataset("plant-1", "a\n1\n");
    const std::string menu =
        "A dataset named 'plant' is already staged on this node:\n"
        "  1) Create a new version\n  2) Overwrite the existing dataset\n  3) Cancel\n";

    // Cancel (3) exits with status 1 but an empty stderr, and nothing is uploaded.
    const auto cancelled = stage(pump(), {"--name", "plant"}, lines({"3"}));
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, menu + "Choose 1-3 [1]: 3\n");
    EXPECT_EQ(cancelled.err, "");
    EXPECT_TRUE(uploads().empty());

    const auto versioned = stage(pump(), {"--name", "plant"}, lines({"1", "", "5"}));
    ASSERT_EQ(versioned.status, 0) << versioned.err;
    EXPECT_THAT(versioned.out, testing::StartsWith(menu + "Choose 1-3 [1]: 1\n" + k_units_question));
    EXPECT_THAT(versioned.out, HasSubstr("Staged 'plant-2' \u2014"));
    EXPECT_EQ(uploads().at(0).part("name")->value, "plant-2");
    // A new version is a separate upload, so it carries no reuse_uuid and is registered, not
    // updated.
    EXPECT_EQ(uploads().at(0).part("reuse_uuid"), nullptr);
    EXPECT_EQ(platform.calls("datasets.register").size(), 1u);
}

// Overwriting updates the platform record when one exists, and registers a new one when the node
// copy had none.
TEST_F(Stage, OverwritingUpdatesThePlatformRecordWhenThereIsOne) {
    struct Case {
        bool listed;
        const char* operation;
    };
    for (const Case c : {Case{true, "datasets.update"}, Case{false, "datasets.register"}}) {
        const std::string name = c.listed ? "listed" : "unlisted";
        const std::string uuid = node.add_dataset(name, "a\n1\n");
        // Only the "listed" case gets a platform record, with rowCount 1 from the old one-row
        // data.
        if (c.listed) seed_record({{"id", uuid}, {"name", name}, {"rowCount", 1}});

        // The answers are: 2 to overwrite, the default units answer, and 5 for time as Datetime.
        const auto r = stage(pump(), {"--name", name}, lines({"2", "", "5"}));
        ASSERT_EQ(r.status, 0) << r.err;
        // The overwrite sends the existing node uuid as reuse_uuid, so the copy keeps its id.
        EXPECT_EQ(uploads().back().part("reuse_uuid")->value, uuid);
        EXPECT_EQ(platform.calls(c.operation).size(), 1u) << name;
        const Json record = datasets().back();
        EXPECT_EQ(record["id"], uuid);
        EXPECT_EQ(record["name"], name);
        // A row count of 2 shows the record now describes the new CSV, not the old single row.
        EXPECT_EQ(record["rowCount"], 2);
        EXPECT_EQ(record["sidecar"], node.sidecar(uuid));
    }
    EXPECT_EQ(platform.calls("datasets.update").size(), 1u);
    EXPECT_EQ(platform.calls("datasets.register").size(), 1u);
    // Two records in total means the update replaced the listed record instead of adding one.
    EXPECT_EQ(datasets().size(), 2u);
}

// The seeded record is marked unstaged and has this file's digest. Staging the same bytes again
// should revive it under its old id and name.
TEST_F(Stage, TheSameBytesUnstagedEarlierAreReattached) {
    const auto path = pump();
    const std::string earlier = "6f1c0e2a-0000-4000-8000-000000000001";
    seed_record({{"id", earlier}, {"name", "old [pump]"}, {"contentMd5", md5_of(path)}, {"unstaged", true}});

    // With no --name, the name prompt defaults to the earlier record's name, not the file stem.
    const auto r = stage(path, {}, lines({"", "", "5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "These are the same bytes as 'old [pump]', unstaged earlier from this node:\n"
              "reattaching that dataset.\n"
              "Dataset name [old [pump]]: \n" +
                  std::string(k_units_question) + roles_transcript(earlier, "old [pump]") +
                  "'time' already in time order\n"
                  "Staged 'old [pump]' \u2014 2 sensor(s), 1 action(s), 1 episode(s). Use it with `tarvo data "
                  "stats 'old [pump]'`, `tarvo sim train 'old [pump]'`, `tarvo cluster create 'old [pump]'`.\n");
    // Reattachment reuses the earlier id through reuse_uuid.
    EXPECT_EQ(uploads().at(0).part("reuse_uuid")->value, earlier);
    // The unstaged record is registered again, not updated. It still counts as one record.
    EXPECT_EQ(platform.calls("datasets.register").size(), 1u);
    EXPECT_TRUE(platform.calls("datasets.update").empty());
    EXPECT_EQ(datasets().size(), 1u);
    // value() falls back to true when the key is absent, so this passes only when unstaged is
    // present and false.
    EXPECT_EQ(datasets()[0].value("unstaged", true), false);
}

// When the reattached name is taken on the node, the menu drops Overwrite, so choice 2 is Cancel
// here.
TEST_F(Stage, AReattachedNameTheNodeHoldsCannotBeOverwritten) {
    const auto path = pump();
    const std::string earlier = "6f1c0e2a-0000-4000-8000-000000000002";
    seed_record({{"id", earlier}, {"name", "old"}, {"contentMd5", md5_of(path)}, {"unstaged", true}});
    node.add_dataset("old", "a\n1\n");

    const auto r = stage(path, {"--name", "old"}, lines({"1", "", "5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out,
                testing::StartsWith("These are the same bytes as 'old', unstaged earlier from this node: reattaching\n"
                                    "that dataset.\nA dataset named 'old' is already staged on this node:\n"
                                    "  1) Create a new version\n  2) Cancel\nChoose 1-2 [1]: 1\n"));
    // The new version renames the dataset to old-1 but keeps the earlier id.
    EXPECT_EQ(uploads().at(0).part("name")->value, "old-1");
    EXPECT_EQ(uploads().at(0).part("reuse_uuid")->value, earlier);
    EXPECT_EQ(datasets()[0]["name"], "old-1");
    EXPECT_EQ(datasets()[0]["id"], earlier);
}

// The node claims to hold a copy whose digest differs from the file's, first all zeros and then
// missing. Either way, the copy must be deleted.
TEST_F(Stage, AReattachedUploadWithOtherBytesIsRemovedAgain) {
    const auto path = pump();
    seed_record({{"id", "6f1c0e2a-0000-4000-8000-000000000003"},
                 {"name", "old"},
                 {"contentMd5", md5_of(path)},
                 {"unstaged", true}});
    // The node says it stored a copy with another digest (and, the second time, with none).
    for (const Json& digest : {Json(std::string(32, '0')), Json()}) {
        // A fresh node dataset stands for the stored copy, so the test can check that it was
        // removed.
        const std::string stored = node.add_dataset("stored", "x\n1\n");
        Json answer = {{"uuid", stored}, {"name", "old"}, {"row_count", 2}};
        if (!digest.is_null()) answer["content_md5"] = digest;
        node.script("datasets.upload", Reply::json(answer));

        // The run stops at the digest check after the upload, before any role prompt.
        const auto r = stage(path, {"--name", "old"}, lines({""}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "The compute node received different bytes than were read; nothing was staged.\n");
        EXPECT_FALSE(node.has_dataset(stored));
    }
    // Neither mismatch registers anything on the platform.
    EXPECT_TRUE(platform.calls("datasets.register").empty());

    // When that removal fails too, the user learns what is left where.
    const std::string stored = node.add_dataset("stored", "x\n1\n");
    // The one-character digest "0" cannot match the file's digest.
    node.script("datasets.upload", Reply::json({{"uuid", stored}, {"name", "old"}, {"content_md5", "0"}}));
    // The delete now fails with 500, so the error must also say what is left on the node.
    node.script("datasets.delete", Reply::json({{"detail", "disk busy"}}, 500));
    const auto r = stage(path, {"--name", "old"}, lines({""}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "The compute node received different bytes than were read, and removing them failed: status 500 "
              "from http://localhost:8000/ml/datasets/" +
                  stored + "\n" + left_on_node("old", stored));
    EXPECT_TRUE(node.has_dataset(stored));

    // So does Ctrl-C during that removal.
    const std::string kept = node.add_dataset("kept", "x\n1\n");
    node.script("datasets.upload", Reply::json({{"uuid", kept}, {"name", "old"}, {"content_md5", "0"}}));
    // A 30-second delete keeps the removal in flight until the interrupt arrives.
    Reply slow = Reply::json({{"uuid", kept}});
    slow.delay = std::chrono::seconds(30);
    node.script("datasets.delete", slow);
    // The predicate interrupts the run once the node has journaled a delete for kept.
    const auto stopped = sandbox.run({"data", "stage", path.string(), "--name", "old"},
                                     {.input = lines({""}), .interrupt_when = [&] {
                                          return !node.calls("datasets.delete", {{"dataset", kept}}).empty();
                                      }});
    // The test expects status 130 for an interrupted run, and stderr must still name the node copy
    // before "Aborted!".
    EXPECT_EQ(stopped.status, 130);
    EXPECT_EQ(stopped.err, left_on_node("old", kept) + "Aborted!\n");
}

// Each refusal here happens before anything is kept. The checks at the end count what each run
// reached.
TEST_F(Stage, RefusalsBeforeTheUploadLeaveNothingAnywhere) {
    // The node rejects the data.
    node.script("datasets.upload", Reply::json({{"detail", "time column is not sorted"}}, 422));
    auto r = stage(pump(), {"--name", "pump"}, lines({""}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not stage the CSV: time column is not sorted\n");

    // The platform cannot say whether these bytes were staged before.
    platform.refuse("datasets.find_reattachable", 503, "maintenance");
    r = stage(pump(), {"--name", "pump"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not check dataset identity on this cluster: maintenance\n");

    // A connection without a registered cluster: refused after the organization and the digest.
    connect({{"organization_id", "org-1"}, {"controller_credential", k_credential}});
    r = stage(pump(), {"--name", "pump"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Connect a registered compute cluster before staging a dataset.\n");

    // No connection: the node is not even probed.
    const std::size_t probes = node.calls("health").size();
    disconnect();
    r = stage(pump(), {"--name", "pump"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Compute node is not running. Start it with: tarvo compute connect\n");
    EXPECT_EQ(node.calls("health").size(), probes);

    // Only the first run uploaded. Every later run stopped before that step.
    EXPECT_EQ(uploads().size(), 1u);  // the rejected one
    EXPECT_TRUE(datasets().empty());
    // Only the first run reached the name look-up. The later runs were refused earlier.
    EXPECT_TRUE(node.calls("datasets.list").size() == 1u);  // the name look-up of the first run
}

TEST_F(Stage, RepliesNestedBeyondReasonEndTheRunWithOneLine) {
    // 10,000 '[' and 10,000 ']' make 20,000 bytes of nesting, far beyond the 256-level limit named
    // in the error.
    std::string deep;  // 10,000 levels in 20 KB
    for (int i = 0; i < 10000; ++i) deep += "[";
    for (int i = 0; i < 10000; ++i) deep += "]";
    struct Case {
        const char* what;
        const char* operation;
        Reply reply;
    };
    const Case cases[] = {
        {"a refusal's detail", "datasets.upload", Reply::text("{\"detail\": " + deep + "}", 422, "application/json")},
        {"the name look-up", "datasets.list", Reply::text("{\"uuid\": " + deep + "}", 200, "application/json")},
    };
    for (const Case& c : cases) {
        node.script(c.operation, c.reply);
        const auto r = stage(pump(), {"--name", "pump"}, lines({""}));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_THAT(r.err, testing::EndsWith(" is nested more than 256 levels deep.\n")) << c.what;
        // Exactly one newline means the whole failure is one line of text.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
    // The fake node records no problems from these runs.
    EXPECT_TRUE(node.problems().empty());
    EXPECT_TRUE(datasets().empty());
}

// The answer "1" sets time to None (ignore), and r_pressure is the only other column. No column
// then takes the plain Sensor role, and this is found only after the upload.
TEST_F(Stage, WithoutAPlainSensorTheNodeCopyStaysAndTheUserIsToldWhere) {
    const auto path = write_csv("roles.csv", "time,r_pressure\n0,1\n1,2\n");
    const auto r = stage(path, {"--name", "roles"}, lines({"", "1"}));
    EXPECT_EQ(r.status, 1);
    const std::string uuid = uploaded_uuid();
    // The node copy is not rolled back here. The user is given its uuid to finish staging or to
    // remove it.
    EXPECT_EQ(r.err, "At least one column must be assigned the Sensor role.\n" + left_on_node("roles", uuid));
    EXPECT_TRUE(node.has_dataset(uuid));
    EXPECT_TRUE(datasets().empty());
}

// A refusal from the node's sidecar step or from the platform's registration must delete the
// uploaded copy, so nothing is left anywhere.
TEST_F(Stage, ARejectedSidecarOrRegistrationRollsTheNodeCopyBack) {
    struct Case {
        std::function<void()> setup;
        std::string error;
    };
    const Case cases[] = {
        {[&] {
             node.script("datasets.sidecar", Reply::json({{"detail", "no rows left"}}, 422));
         },
         "Could not stage the CSV: no rows left"},
        {[&] { platform.refuse("datasets.register", 409, "That name is taken", "dataset_exists"); },
         "Could not register the dataset: That name is taken"},
    };
    for (const Case& c : cases) {
        // Each setup scripts its refusal before the run, and the runs share one fixture.
        c.setup();
        const auto r = stage(pump(), {"--name", "pump"}, k_no_units_time_datetime);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error + "\nThe uploaded copy was removed from the compute node; nothing is staged.\n");
        // uploaded_uuid() names this case's upload, because a later upload replaces the earlier
        // one.
        EXPECT_FALSE(node.has_dataset(uploaded_uuid()));
        EXPECT_TRUE(datasets().empty());
    }
}

// Registration fails and the rollback delete fails too. The run must report both and leave the
// copy in place.
TEST_F(Stage, AFailedRollbackIsReportedWithWhatIsLeft) {
    platform.refuse("datasets.register", 500, "internal error");
    node.script("datasets.delete", Reply::json({{"detail", "busy"}}, 503));
    const auto r = stage(pump(), {"--name", "pump"}, k_no_units_time_datetime);
    EXPECT_EQ(r.status, 1);
    const std::string uuid = uploaded_uuid();
    // The rollback failure is printed first, then the registration error, then where the copy
    // remains.
    EXPECT_EQ(r.err, "Rollback of node dataset " + uuid + " failed; unstage it manually.\n" +
                         "Could not register the dataset: internal error\n" + left_on_node("pump", uuid));
    EXPECT_TRUE(node.has_dataset(uuid));
}

// A failed introspection is reported with the step's wording and the request URL, and the copy is
// left on the node.
TEST_F(Stage, AnyOtherFailureAfterTheUploadNamesTheStepAndWhatIsLeft) {
    node.script("datasets.introspect", Reply::json({{"detail", "boom"}}, 500));
    const auto r = stage(pump(), {"--name", "pump"}, lines({""}));
    EXPECT_EQ(r.status, 1);
    const std::string uuid = uploaded_uuid();
    EXPECT_EQ(r.err,
              "Staging stopped while reading the CSV's columns on the compute node: status 500 from "
              "http://localhost:8000/ml/datasets/" +
                  uuid + "/introspect\n" + left_on_node("pump", uuid));
    EXPECT_TRUE(node.has_dataset(uuid));

    // Input that ends in the role grid breaks the run off the same way.
    const auto broken = stage(pump(), {"--name", "other"}, lines({""}));
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, HasSubstr(") stays on the compute node without a platform record"));
    EXPECT_THAT(broken.err, testing::EndsWith("Aborted!\n"));

    // So does Ctrl-C while the node saves the roles.
    Reply slow = Reply::json(Json::object());
    slow.delay = std::chrono::seconds(30);
    node.script("datasets.sidecar", slow);
    // The predicate asks uploaded_uuid() anew on each poll, so it follows this run's upload once
    // that upload is journaled.
    const auto saving = [&] { return !node.calls("datasets.sidecar", {{"dataset", uploaded_uuid()}}).empty(); };
    const auto stopped = sandbox.run({"data", "stage", pump().string(), "--name", "third"},
                                     {.input = k_no_units_time_datetime, .interrupt_when = saving});
    EXPECT_EQ(stopped.status, 130);
    // Interrupting while the sidecar is being saved still names the copy left behind, before
    // "Aborted!".
    EXPECT_EQ(stopped.err, left_on_node("third", uploaded_uuid()) + "Aborted!\n");
    EXPECT_TRUE(node.has_dataset(uploaded_uuid()));
}

// When an overwrite fails, the message must say the node copy now holds, or has lost, the data the
// platform record describes.
TEST_F(Stage, AFailedOverwriteSaysThePlatformRecordNoLongerMatches) {
    // Saving the roles fails: the node copy, holding the new CSV, is rolled back.
    std::string uuid = node.add_dataset("plant", "a\n1\n");
    seed_record({{"id", uuid}, {"name", "plant"}});
    // The sidecar refusal rolls back the overwritten copy, which removes the old data along with
    // the new.
    node.script("datasets.sidecar", Reply::json({{"detail", "no rows left"}}, 422));
    auto r = stage(pump(), {"--name", "plant"}, lines({"2", "", "5"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not stage the CSV: no rows left\n'plant' (" + uuid +
                         ") was removed from the compute node, with the data this upload replaced; if `tarvo data "
                         "list` still shows it, remove its record with `tarvo data unstage " +
                         uuid + "`.\n");
    EXPECT_FALSE(node.has_dataset(uuid));

    // The update is refused and the rollback fails: the record describes the replaced data.
    uuid = node.add_dataset("mill", "a\n1\n");
    // rowCount 1 is the old data's count, and the check at the end shows it stays in the record.
    seed_record({{"id", uuid}, {"name", "mill"}, {"rowCount", 1}});
    // The update is refused and the rollback also fails, so the node holds the new CSV while the
    // record describes the old data.
    platform.refuse("datasets.update", 500, "internal error");
    node.script("datasets.delete", Reply::json({{"detail", "busy"}}, 503));
    r = stage(pump(), {"--name", "mill"}, lines({"2", "", "5"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::EndsWith("Could not register the dataset: internal error\n'mill' (" + uuid +
                                         ") on the compute node now holds this CSV, but the platform's record of it "
                                         "still describes the data it replaced: stage the CSV again and overwrite it "
                                         "to finish, or remove it with `tarvo data unstage " +
                                         uuid + "`.\n"));
    // The record still shows the replaced data's row count, as the error message says.
    EXPECT_EQ(datasets().back()["rowCount"], 1);
}

}  // namespace
