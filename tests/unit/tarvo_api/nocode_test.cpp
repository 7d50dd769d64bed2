/*
 * Tests the APINoCode client's services against the fake platform, and against a loopback server
 * that replies with whatever a test sets. The Platform tests check each call's method, encoded
 * path, query and body fields as the fake recorded them. They also cover the pickers, uploads,
 * scripted jobs, and refreshing an expired access token, both for one client and for clients whose
 * tokens expired together. The PlatformReplies tests check that refusals, redirects, wrongly
 * shaped answers, over-deep JSON and out-of-range numbers become typed errors with exact wording.
 * They also check which loosely typed members are still read. The last test turns records back
 * into plain JSON.
 */
#include "tarvo_api/nocode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "digest/digest.hpp"
#include "exits/exits.hpp"
#include "fakes/fake_platform.hpp"
#include "support/refusing_port.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_api/auth/auth.hpp"
#include "tarvo_api/contract/parse.hpp"
#include "term/terminal.hpp"

namespace {

using Json = tarvo_fakes::FakePlatform::Json;
using tarvo_api::common::APIStatusError;
using tarvo_api::nocode::APINoCode;
using testing::ElementsAre;

// Starting state of the platform. Project p/2 x needs encoding, and p-9 belongs to another
// organization. sim-2 has no versions. Dataset d-2 is unstaged and d-3 is on cluster c-2. There
// are three jobs, and the maximum cluster limit is text.
const char* const k_fixture = R"({
  "tokens": ["test-token"],
  "organizations": [{"uuid": "org-1", "name": "Acme"}],
  "projects": [
    {"id": "p-1", "name": "Line 4", "organizationId": "org-1"},
    {"id": "p/2 x", "name": "Oven", "organizationId": "org-1"},
    {"id": "p-9", "name": "Elsewhere", "organizationId": "org-9"}
  ],
  "projectSimulators": {"p-1": ["sim-1"]},
  "simulators": [
    {"id": "sim-1", "organizationId": "org-1", "name": "plant", "description": null, "type": "ddmSim",
     "createdAt": "2026-01-02T00:00:00Z", "originSimulatorId": null,
     "versions": [{"version": 2, "configurationStatus": "DONE", "dataJson": {"image_name": "plant"}},
                  {"version": 3, "configurationStatus": "BUILDING", "dataJson": null}]},
    {"id": "sim-2", "organizationId": "org-1", "name": "cell", "type": "zip"}
  ],
  "datasets": [
    {"id": "d-1", "name": "sales", "organizationId": "org-1", "clusterId": "c-1", "rowCount": 0,
     "cycles": {"count": 4, "short_dropped": 1}, "createdBy": "ann", "sidecar": {"sensor_variables": ["t"]}},
    {"id": "d-2", "name": "old", "organizationId": "org-1", "clusterId": "c-1", "contentMd5": "abc",
     "unstaged": true},
    {"id": "d-3", "name": "other", "organizationId": "org-1", "clusterId": "c-2"}
  ],
  "simulatorJobs": [
    {"id": "j-1", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-1", "datasetName": "sales", "params": {"lens": "temporal"},
     "createdAt": "2026-01-01T00:00:01Z", "result": {"k": 2}},
    {"id": "j-2", "organizationId": "org-1", "operation": "cluster_create", "status": "done",
     "datasetUuid": "d-3", "createdAt": "2026-01-01T00:00:02Z"},
    {"id": "j-3", "organizationId": "org-1", "operation": "stats", "status": "failed",
     "statusLog": "node died", "createdAt": "2026-01-01T00:00:03Z"}
  ],
  "mlLimits": {"c-1": {"minClusters": 2, "maxClusters": "12"}}
})";

// Hex MD5 of the bytes, compared with what the fake recorded for an uploaded part.
std::string md5_of(std::string_view bytes) {
    digest::Hasher hasher(digest::Algorithm::md5);
    hasher.update(bytes);
    return hasher.hex();
}

class Platform : public testing::Test {
protected:
    // The one request of `operation` that the client made.
    tarvo_fakes::Request only(const std::string& operation) {
        const auto calls = platform.calls(operation);
        EXPECT_EQ(calls.size(), 1u) << operation;
        // Returns an empty Request when there was no call, so the caller's checks fail instead of
        // reading past the end.
        return calls.empty() ? tarvo_fakes::Request{} : calls.front();
    }

    tarvo_fakes::FakePlatform platform{Json::parse(k_fixture)};
    // Built after platform, from its start(); api then uses the home's session for that address.
    tarvo_fakes::SignedInHome home{platform.start()};
    APINoCode api{platform.url()};
};

TEST_F(Platform, OrganizationsAndTheirPicker) {
    const auto organizations = api.organizations.list();
    ASSERT_EQ(organizations.size(), 1u);
    EXPECT_EQ(organizations[0].uuid, "org-1");
    EXPECT_EQ(organizations[0].name, "Acme");
    const auto call = only("organizations.list");
    EXPECT_EQ(call.method, "GET");
    EXPECT_EQ(call.path, "/v1/organizations");
    // The bearer token is the one the home's session holds.
    EXPECT_EQ(call.header("authorization"), "Bearer test-token");

    // One organization is taken without a question.
    EXPECT_EQ(api.organizations.cli_select().uuid, "org-1");

    // With a second organization, the picker has to ask.
    platform.update([](Json& state) { state["organizations"].push_back({{"uuid", "org-2"}, {"name", "Beta"}}); });
    std::ostringstream out;
    // The first answer, 7, matches neither of the two entries. The picker asks again and takes 2,
    // the second, which is org-2.
    std::istringstream in("7\n2\n");
    const term::Terminal::Redirect capture(term::Terminal::standard_output(), out, in, {});
    EXPECT_EQ(api.organizations.cli_select().uuid, "org-2");
    EXPECT_THAT(out.str(), testing::HasSubstr("Beta (uuid: org-2)"));

    std::istringstream none("");
    // Input that has ended aborts the picker instead of looping.
    const term::Terminal::Redirect ended(term::Terminal::standard_output(), out, none, {});
    EXPECT_THROW(api.organizations.cli_select(), exits::Abort);

    // With no organization to choose from, the picker throws APIError.
    platform.update([](Json& state) { state["organizations"] = Json::array(); });
    EXPECT_THROW(api.organizations.cli_select(), tarvo_api::common::APIError);
}

TEST_F(Platform, ProjectsAndTheirSimulators) {
    const auto projects = api.projects.list("org-1");
    // p-9 belongs to org-9, so only two projects are listed.
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[1].id, "p/2 x");
    EXPECT_EQ(projects[1].organizationId, "org-1");
    EXPECT_EQ(only("projects.list").path, "/v1/organizations/org-1/projects");

    std::ostringstream out;
    // The displayed line itself is also accepted as an answer, uuid included.
    std::istringstream in("Oven (uuid: p/2 x)\n");
    const term::Terminal::Redirect capture(term::Terminal::standard_output(), out, in, {});
    const auto chosen = api.projects.cli_select();
    EXPECT_EQ(chosen.id, "p/2 x");
    EXPECT_EQ(chosen.organizationId, "org-1");

    // An id travels as one encoded path segment and arrives whole.
    api.projects.simulators.link("org-1", "p/2 x", "sim-2");
    // Linking twice still lists sim-2 only once.
    api.projects.simulators.link("org-1", "p/2 x", "sim-2");
    const auto link = platform.calls("projects.simulators.link").front();
    EXPECT_EQ(link.method, "PUT");
    // '/' becomes %2F and the space %20, so the id is one path segment. The fake decodes it back
    // into the project param.
    EXPECT_EQ(link.path, "/v1/organizations/org-1/projects/p%2F2%20x/simulators/sim-2");
    EXPECT_EQ(link.params.at("project"), "p/2 x");
    // A PUT with no body: the fake records null fields.
    EXPECT_EQ(link.fields, nullptr);
    EXPECT_THAT(api.projects.simulators.list("org-1", "p/2 x").simulatorIds, ElementsAre("sim-2"));
    EXPECT_THAT(api.projects.simulators.list("org-1", "p-1").simulatorIds, ElementsAre("sim-1"));
}

TEST_F(Platform, DatasetLookups) {
    const auto datasets = api.datasets.list("org-1", "c-1");
    // The dataset list is filtered by clusterId, sent as the only query pair.
    ASSERT_EQ(datasets.size(), 1u);  // the unstaged one and the other cluster's are not listed
    const auto& sales = datasets[0];
    EXPECT_EQ(sales.id, "d-1");
    EXPECT_EQ(sales.clusterId, "c-1");
    EXPECT_EQ(sales.rowCount, 0);
    EXPECT_EQ(sales.cycles["count"], 4);
    EXPECT_EQ(sales.createdBy, "ann");
    // plain turns the sidecar back into plain JSON that equals the fixture's.
    EXPECT_EQ(tarvo_api::contract::parse::plain(sales.sidecar), (Json{{"sensor_variables", {"t"}}}));
    EXPECT_EQ(only("datasets.list").query, (tarvo_fakes::Pairs{{"clusterId", "c-1"}}));
    // d-3 has no rowCount and no cycles. They read as nullopt and null, not as 0 or an empty
    // object.
    EXPECT_EQ(api.datasets.list("org-1", "c-2")[0].rowCount, std::nullopt);
    EXPECT_TRUE(api.datasets.list("org-1", "c-2")[0].cycles.is_null());

    // Looked up by content MD5, the unstaged d-2 is returned as its name and id. An MD5 that
    // matches nothing gives nullopt.
    const auto found = api.datasets.find_reattachable("org-1", "c-1", "abc");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (Json{{"name", "old"}, {"id", "d-2"}}));
    EXPECT_EQ(api.datasets.find_reattachable("org-1", "c-1", "zzz"), std::nullopt);
    EXPECT_EQ(platform.calls("datasets.find_reattachable").front().query,
              (tarvo_fakes::Pairs{{"clusterId", "c-1"}, {"contentMd5", "abc"}}));
}

TEST_F(Platform, DatasetRegistrationSendsOnlyWhatIsGiven) {
    using tarvo_api::services::datasets::DatasetFields;
    const Json introspection = {{"t", {{"units", "C"}, {"variable_type", "Continuous"}}}};
    const Json sidecar = {{"sensor_variables", {"t"}}, {"datetime_column", nullptr}, {"has_units", true}};

    // Only the fields given are sent, under camelCase names: has_units becomes hasUnits and
    // cluster_id becomes clusterId. Unset fields are left out.
    api.datasets.register_(
        "org-1",
        {.name = "fresh",
         .uuid = "d-9",
         .cluster_id = "c-1",
         .fields = {.filename = "fresh.csv", .has_units = true, .introspection = introspection, .sidecar = sidecar}});
    const auto bare = platform.calls("datasets.register").back();
    EXPECT_EQ(bare.method, "POST");
    EXPECT_EQ(bare.path, "/v1/organizations/org-1/datasets");
    EXPECT_EQ(bare.fields, (Json{{"name", "fresh"},
                                 {"uuid", "d-9"},
                                 {"clusterId", "c-1"},
                                 {"filename", "fresh.csv"},
                                 {"hasUnits", true},
                                 {"introspection", introspection},
                                 {"sidecar", sidecar}}));

    // row_count 0 is given, so rowCount 0 is sent and read back: zero is not treated as absent.
    const auto full = api.datasets.register_("org-1", {.name = "full",
                                                       .uuid = "d-10",
                                                       .cluster_id = "c-1",
                                                       .fields = {.content_md5 = "0cc175b9c0f1b6a831c399e269772661",
                                                                  .filename = "full.csv",
                                                                  .row_count = Json(0),
                                                                  .cycles = Json{{"count", 3}}}});
    EXPECT_EQ(full.id, "d-10");
    EXPECT_EQ(full.rowCount, 0);
    const Json sent = platform.calls("datasets.register").back().fields;
    EXPECT_EQ(sent["contentMd5"], "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(sent["rowCount"], 0);
    EXPECT_EQ(sent["cycles"], (Json{{"count", 3}}));

    // An update sends PATCH with only the fields given: clusterId and filename, and no name, uuid
    // or rowCount.
    api.datasets.update("org-1", "d-1", {.cluster_id = "c-1", .fields = {.filename = "sales.csv"}});
    const auto update = only("datasets.update");
    EXPECT_EQ(update.method, "PATCH");
    EXPECT_EQ(update.path, "/v1/organizations/org-1/datasets/d-1");
    EXPECT_FALSE(update.fields.contains("name"));
    EXPECT_FALSE(update.fields.contains("uuid"));
    EXPECT_FALSE(update.fields.contains("rowCount"));
    EXPECT_EQ(update.fields["clusterId"], "c-1");

    // The platform refuses a second registration of one id.
    try {
        api.datasets.register_("org-1", {.name = "again", .uuid = "d-1", .cluster_id = "c-1"});
        FAIL() << "no refusal";
    } catch (const APIStatusError& error) {
        EXPECT_EQ(error.status_code, 409);
        EXPECT_EQ(error.code, "dataset_exists");
        // The error's message is the platform's detail text.
        EXPECT_STREQ(error.what(), error.detail.c_str());
    }
}

TEST_F(Platform, DatasetDeletionAlsoCompletesForUnknownIds) {
    api.datasets.delete_("org-1", "d-1");
    // Deleting an unknown id completes like any other deletion.
    api.datasets.delete_("org-1", "never-was");
    const auto calls = platform.calls("datasets.delete");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "DELETE");
    EXPECT_EQ(calls[0].path, "/v1/organizations/org-1/datasets/d-1");
    EXPECT_TRUE(api.datasets.list("org-1", "c-1").empty());
    // Deleting d-1 leaves the unstaged d-2 findable by its MD5.
    EXPECT_EQ(api.datasets.find_reattachable("org-1", "c-1", "abc")->at("id"), "d-2");

    // Ids that a URL would resolve away stay one segment; an empty one is never sent.
    api.datasets.delete_("org-1", "..");
    api.datasets.delete_("org-1", ".");
    const auto dots = platform.calls("datasets.delete");
    ASSERT_EQ(dots.size(), 4u);
    // The dots are escaped as %2E, so the URL does not resolve them into a parent path. The fake
    // still decodes them to ".." and ".".
    EXPECT_EQ(dots[2].path, "/v1/organizations/org-1/datasets/%2E%2E");
    EXPECT_EQ(dots[2].params.at("dataset"), "..");
    EXPECT_EQ(dots[3].params.at("dataset"), ".");
    // Journal size before the empty ids. They throw invalid_argument before any request, so the
    // size stays the same.
    const std::size_t sent = platform.journal().size();
    EXPECT_THROW(api.datasets.delete_("org-1", ""), std::invalid_argument);
    EXPECT_THROW(api.simulator_jobs.get("", "j-1"), std::invalid_argument);
    EXPECT_EQ(platform.journal().size(), sent);
}

TEST_F(Platform, SimulatorsAndTheirVersions) {
    const auto sims = api.sims.list("org-1");
    ASSERT_EQ(sims.size(), 2u);
    EXPECT_EQ(sims[0].type, "ddmSim");
    // A null description or origin is read as an empty string.
    EXPECT_EQ(sims[0].description, "");
    EXPECT_EQ(sims[0].originSimulatorId, "");
    ASSERT_EQ(sims[0].versions.size(), 2u);
    EXPECT_EQ(sims[0].versions[0].version, 2);
    EXPECT_EQ(sims[0].versions[0].configurationStatus, "DONE");
    EXPECT_EQ(sims[0].versions[0].dataJson["image_name"], "plant");
    // A version whose dataJson is null keeps it as null; sim-2, which has no versions member, gets
    // an empty list.
    EXPECT_TRUE(sims[0].versions[1].dataJson.is_null());
    EXPECT_TRUE(sims[1].versions.empty());
    EXPECT_EQ(only("sims.list").path, "/v1/organizations/org-1/simulators");
}

TEST_F(Platform, PublishingLooksUpCreatesAndUploadsBuilds) {
    ASSERT_TRUE(api.sims.get_by_name("org-1", "plant"));
    EXPECT_EQ(api.sims.get_by_name("org-1", "plant")->id, "sim-1");
    // The name becomes one encoded segment under by-name. A name the platform does not know gives
    // nullopt, not an error.
    EXPECT_EQ(api.sims.get_by_name("org-1", "my sim/../x"), std::nullopt);
    EXPECT_EQ(platform.calls("sims.get_by_name").back().path,
              "/v1/organizations/org-1/simulators/by-name/my%20sim%2F..%2Fx");

    const auto created = api.sims.create("org-1", "tank", "");
    EXPECT_EQ(created.name, "tank");
    // An empty description is still sent, as "".
    EXPECT_EQ(only("sims.create").fields, (Json{{"name", "tank"}, {"description", ""}}));

    tarvo_test::TempDir dir;
    const auto archive = dir.path() / "tank.tar.gz";
    // 3 << 20 is 3,145,728 bytes.
    std::ofstream(archive, std::ios::binary) << std::string(3 << 20, 'x');  // more than one piece
    // The fake keeps uploaded parts in the temporary folder, so their size and MD5 can be checked.
    platform.keep_uploads_in(dir.path());
    const Json build = api.sims.create_impl("org-1", created.id, archive, "zip");
    EXPECT_FALSE(build["simulatorImplementationId"].get<std::string>().empty());
    const auto upload = only("sims.create_impl");
    EXPECT_EQ(upload.path, "/v1/organizations/org-1/simulators/" + created.id + "/implementations");
    ASSERT_NE(upload.part("type"), nullptr);
    EXPECT_EQ(upload.part("type")->value, "zip");
    ASSERT_NE(upload.part("file"), nullptr);
    EXPECT_EQ(upload.part("file")->filename, "tank.tar.gz");
    EXPECT_EQ(upload.part("file")->content_type, "application/gzip");
    EXPECT_EQ(upload.part("file")->size, 3u << 20);
    EXPECT_EQ(upload.part("file")->md5, md5_of(std::string(3 << 20, 'x')));
    // The upload added one version to the new simulator.
    EXPECT_EQ(api.sims.retrieve("org-1", created.id).versions.size(), 1u);

    // The answer is handed on as it is: a mapping, or null when there is no body.
    platform.update([](Json& state) { state["implementationAnswers"] = Json::array({Json::object(), nullptr, 7}); });
    EXPECT_EQ(api.sims.create_impl("org-1", created.id, archive, "zip"), Json::object());
    EXPECT_TRUE(api.sims.create_impl("org-1", created.id, archive, "zip").is_null());
    EXPECT_THROW(api.sims.create_impl("org-1", created.id, archive, "zip"), tarvo_api::common::APIResponseError);
}

TEST_F(Platform, RetrieveGivesOneSimulatorWithItsVersions) {
    const auto sim = api.sims.retrieve("org-1", "sim-1");
    EXPECT_EQ(sim.name, "plant");
    ASSERT_EQ(sim.versions.size(), 2u);
    EXPECT_EQ(sim.versions[1].configurationStatus, "BUILDING");
    EXPECT_EQ(only("sims.retrieve").path, "/v1/organizations/org-1/simulators/sim-1");
    // With the retrieval refused as 404, it throws APIStatusError.
    platform.refuse("sims.retrieve", 404, "No such simulator", "not_found");
    EXPECT_THROW(api.sims.retrieve("org-1", "sim-9"), APIStatusError);
}

TEST_F(Platform, PublicationReportClaimSubmitAndStatus) {
    // Under the key "*", report statuses are taken in order: running first, then done.
    platform.update([](Json& state) {
        state["reportStatuses"]["*"] = Json::array(
            {{{"buildMapped", true}, {"eventStatus", "running"}}, {{"buildMapped", true}, {"eventStatus", "done"}}});
    });
    const Json claim = api.sims.publish_report_start("org-1", "sim-1", "impl-1", "d-1");
    EXPECT_EQ(claim["simulatorId"], "sim-1");
    EXPECT_EQ(claim["simulatorImplementationId"], "impl-1");
    const auto start = only("sims.publish_report_start");
    EXPECT_EQ(start.path, "/v1/organizations/org-1/simulators/sim-1/implementations/impl-1/report");
    EXPECT_EQ(start.fields, (Json{{"datasetId", "d-1"}}));

    const std::string job = claim["jobId"];
    const Json body = {{"failure", "The sim did not start:"}};
    api.sims.publish_report_submit("org-1", "sim-1", "impl-1", job, body);
    EXPECT_EQ(only("sims.publish_report_submit").fields, body);
    // The fake records each submission under its job id.
    EXPECT_EQ(platform.state()["reportSubmissions"][job], Json::array({body}));

    EXPECT_EQ(api.sims.publish_report_status("org-1", "sim-1", "impl-1", job)["eventStatus"], "running");
    EXPECT_EQ(api.sims.publish_report_status("org-1", "sim-1", "impl-1", job)["eventStatus"], "done");
    EXPECT_EQ(platform.calls("sims.publish_report_status").front().path,
              "/v1/organizations/org-1/simulators/sim-1/implementations/impl-1/report/" + job);
}

TEST_F(Platform, JobSubmissionSendsOnlyTheGivenKeywords) {
    const auto submitted = api.simulator_jobs.submit("org-1", "stats");
    EXPECT_FALSE(submitted.jobId.empty());
    const auto bare = only("simulator_jobs.submit");
    EXPECT_EQ(bare.path, "/v1/organizations/org-1/simulator-jobs");
    // With no keywords, only the operation is sent.
    EXPECT_EQ(bare.fields, (Json{{"operation", "stats"}}));

    api.simulator_jobs.submit(
        "org-1", "sim_train",
        {.dataset_uuid = "d-1", .params = Json{{"gpu", true}}, .simulator_uuid = "sim-1", .simulator_name = "plant"});
    // Keywords go out under camelCase names: datasetUuid, simulatorUuid and simulatorName.
    EXPECT_EQ(platform.calls("simulator_jobs.submit").back().fields, (Json{{"operation", "sim_train"},
                                                                           {"datasetUuid", "d-1"},
                                                                           {"params", {{"gpu", true}}},
                                                                           {"simulatorUuid", "sim-1"},
                                                                           {"simulatorName", "plant"}}));

    // A refusal keeps its status, code and detail on the APIStatusError.
    platform.refuse("simulator_jobs.submit", 409, "This dataset is trained already", "dataset_already_trained");
    try {
        api.simulator_jobs.submit("org-1", "sim_train", {.dataset_uuid = "d-1"});
        FAIL() << "no refusal";
    } catch (const APIStatusError& error) {
        EXPECT_EQ(error.status_code, 409);
        EXPECT_EQ(error.code, "dataset_already_trained");
        EXPECT_EQ(error.detail, "This dataset is trained already");
    }
}

TEST_F(Platform, JobsFollowTheirScripts) {
    // Each get of a scripted job moves to the next status. After the last one, the job stays
    // there, and its result appears then.
    platform.script_job("sim_train",
                        {.statuses = {"Running", "DONE"}, .result = {{"simulatorId", "sim-9"}}, .status_log = ""});
    platform.script_job(
        "stats", {.statuses = {"failed"}, .result = {{"error", {{"code", "oom"}}}}, .status_log = "out of memory"});
    const std::string training = api.simulator_jobs.submit("org-1", "sim_train").jobId;
    const std::string stats = api.simulator_jobs.submit("org-1", "stats").jobId;

    const auto first = api.simulator_jobs.get("org-1", training);
    EXPECT_EQ(first.status, "Running");
    EXPECT_TRUE(first.result.is_null());
    const auto second = api.simulator_jobs.get("org-1", training);
    EXPECT_EQ(second.status, "DONE");
    EXPECT_EQ(second.result, (Json{{"simulatorId", "sim-9"}}));
    EXPECT_EQ(second.operation, "sim_train");
    EXPECT_EQ(api.simulator_jobs.get("org-1", training).status, "DONE");

    const auto failed = api.simulator_jobs.get("org-1", stats);
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.statusLog, "out of memory");
    EXPECT_EQ(failed.result["error"]["code"], "oom");
    // The job's id is a single path segment under simulator-jobs.
    EXPECT_EQ(platform.calls("simulator_jobs.get").front().path, "/v1/organizations/org-1/simulator-jobs/" + training);

    try {
        api.simulator_jobs.get("org-1", "no-such-job");
        FAIL() << "no refusal";
    } catch (const APIStatusError& error) {
        // An unknown job is a 404 refusal with code not_found.
        EXPECT_EQ(error.status_code, 404);
        EXPECT_EQ(error.code, "not_found");
    }
}

TEST_F(Platform, JobListingsFilterOnlyByWhatIsGiven) {
    const auto clusterings =
        api.simulator_jobs.list("org-1", {.operation = "cluster_create", .status = "done", .dataset_uuid = "d-1"});
    ASSERT_EQ(clusterings.size(), 1u);
    EXPECT_EQ(clusterings[0].datasetUuid, "d-1");
    EXPECT_EQ(clusterings[0].datasetName, "sales");
    EXPECT_EQ(clusterings[0].params, (Json{{"lens", "temporal"}}));
    EXPECT_EQ(clusterings[0].result, (Json{{"k", 2}}));
    // Only the filters given become query pairs, in the order shown.
    EXPECT_EQ(platform.calls("simulator_jobs.list").back().query,
              (tarvo_fakes::Pairs{{"operation", "cluster_create"}, {"status", "done"}, {"datasetUuid", "d-1"}}));

    const auto every = api.simulator_jobs.list("org-1", {.operation = "cluster_create", .status = "done"});
    EXPECT_THAT(std::vector<std::string>({every.at(0).id, every.at(1).id}), ElementsAre("j-2", "j-1"));  // newest first
    EXPECT_EQ(platform.calls("simulator_jobs.list").back().query,
              (tarvo_fakes::Pairs{{"operation", "cluster_create"}, {"status", "done"}}));
    // With no filter, the query is empty and all three jobs are listed.
    EXPECT_EQ(api.simulator_jobs.list("org-1").size(), 3u);
    EXPECT_TRUE(platform.calls("simulator_jobs.list").back().query.empty());
}

TEST_F(Platform, ClusterConversionsArePublishedIntoAProject) {
    platform.script_job("cluster_convert", {.result = Json::parse(R"({"scenarios": [{"name": "steady"}]})")});
    const std::string job =
        api.simulator_jobs.submit("org-1", "cluster_convert", {.params = Json{{"clustering_job_id", "j-1"}}}).jobId;
    api.simulator_jobs.get("org-1", job);
    const auto submitted = api.simulator_jobs.get("org-1", job);
    EXPECT_EQ(submitted.params, (Json{{"clustering_job_id", "j-1"}}));

    // Publishing creates the scenario from the job's result in project p-1.
    const Json published = api.simulator_jobs.publish_scenarios("org-1", job, "p-1");
    EXPECT_EQ(published["created"].size(), 1u);
    EXPECT_EQ(published["created"][0]["name"], "steady");
    EXPECT_EQ(published["skipped"], Json::array());
    const auto call = only("simulator_jobs.publish_scenarios");
    EXPECT_EQ(call.path, "/v1/organizations/org-1/simulator-jobs/" + job + "/publish-scenarios");
    EXPECT_EQ(call.fields, (Json{{"projectId", "p-1"}}));
    // Published once, the scenario is the project's: a second time it is skipped.
    EXPECT_EQ(api.simulator_jobs.publish_scenarios("org-1", job, "p-1")["skipped"], Json::array({"steady"}));
    // j-3 is a failed stats job, and publishing from it is refused.
    EXPECT_THROW(api.simulator_jobs.publish_scenarios("org-1", "j-3", "p-1"), APIStatusError);
}

TEST_F(Platform, NodeLimits) {
    const auto limits = api.ml.limits("org-1", "c-1");
    EXPECT_EQ(limits.minClusters, 2);
    // The maximum is kept as the text the platform sent.
    EXPECT_EQ(limits.maxClusters, "12");  // converted by the caller
    EXPECT_EQ(only("ml.limits").path, "/v1/organizations/org-1/clusters/c-1/ml-limits");
    EXPECT_THROW(api.ml.limits("org-1", "c-404"), APIStatusError);
}

TEST_F(Platform, ExpiredAccessTokenIsRefreshedOnce) {
    // A real sign-in's session, with a refresh token.
    platform.update([](Json& state) { state["refreshTokens"].push_back("refresh-a"); });
    // A session whose refresh token the platform knows, as after a real sign-in.
    tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token", .refresh_token = "refresh-a"});
    platform.expire_access_tokens();

    APINoCode fresh(platform.url());
    EXPECT_EQ(fresh.organizations.list().size(), 1u);
    const auto journal = platform.journal();
    // Three calls: the list refused with the expired token, a refresh_token grant, and the retried
    // list.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0].operation, "organizations.list");
    EXPECT_EQ(journal[1].operation, "oauth.token");
    EXPECT_EQ(journal[1].fields["grant_type"], "refresh_token");
    EXPECT_EQ(journal[2].operation, "organizations.list");
    const auto saved = tarvo_api::auth::session::load(platform.url());
    ASSERT_TRUE(saved);
    EXPECT_EQ(journal[2].header("authorization"), "Bearer " + saved->access_token);
    EXPECT_NE(saved->access_token, "test-token");
    // The refresh token is kept, as this platform does not rotate it here.
    EXPECT_EQ(saved->refresh_token, "refresh-a");

    // A fresh token that is refused too ends the call after that one refresh: no loop.
    platform.refuse("organizations.list", 401, "Not authenticated", "not_authenticated", 2);
    EXPECT_THROW(APINoCode(platform.url()).organizations.list(), tarvo_api::auth::auth::AuthError);
    EXPECT_EQ(platform.calls("oauth.token").size(), 2u);
    EXPECT_EQ(platform.calls("organizations.list").size(), 4u);

    // The refresh token no longer works either: one refresh attempt, then the session has expired.
    platform.expire_access_tokens();
    platform.update([](Json& state) { state["refreshTokens"] = Json::array(); });
    try {
        APINoCode(platform.url()).organizations.list();
        FAIL() << "no AuthError";
    } catch (const tarvo_api::auth::auth::AuthError& error) {
        EXPECT_EQ(error.category, "session");
        EXPECT_STREQ(error.what(), "Your session has expired. Run `tarvo login` again.");
    }
    EXPECT_EQ(platform.calls("oauth.token").size(), 3u);
}

// Two runs whose access token expired together: the refresh token is spent
// once, and the run that comes second takes the tokens it was traded for.
TEST_F(Platform, ClientsWhoseTokenExpiredTogetherRefreshOnce) {
    // The first pass refreshes in turn; the second refreshes concurrently. Both passes must spend
    // the refresh token exactly once.
    for (const bool together : {false, true}) {
        // Resets the tokens. rotateRefreshTokens makes each refresh issue a new refresh token, so
        // refresh-a can be spent only once.
        platform.update([](Json& state) {
            state["tokens"] = Json::array({"test-token"});
            state["refreshTokens"] = Json::array({"refresh-a"});
            state["rotateRefreshTokens"] = true;
        });
        tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token", .refresh_token = "refresh-a"});
        // Both clients are built, and have read the session, before the token expires.
        const APINoCode first(platform.url()), second(platform.url());
        // Each has read the session before it expires.
        first.organizations.list();
        second.organizations.list();
        platform.expire_access_tokens();
        // Refresh count before this pass, so each pass is checked on its own.
        const std::size_t refreshes = platform.calls("oauth.token").size();

        if (together) {
            // The first refresh is still under way when the second run finds its token refused.
            platform.delay("oauth.token", std::chrono::milliseconds(500));
            auto one = std::async(std::launch::async, [&] { return first.organizations.list().size(); });
            auto other = std::async(std::launch::async, [&] { return second.organizations.list().size(); });
            EXPECT_EQ(one.get(), 1u);
            EXPECT_EQ(other.get(), 1u);
        } else {
            EXPECT_EQ(first.organizations.list().size(), 1u);
            EXPECT_EQ(second.organizations.list().size(), 1u);
        }
        // The second client takes the tokens the first refresh saved, instead of spending
        // refresh-a again.
        EXPECT_EQ(platform.calls("oauth.token").size(), refreshes + 1) << together;
        const auto saved = tarvo_api::auth::session::load(platform.url());
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->refresh_token, "refresh-a");
        const auto lists = platform.calls("organizations.list");
        // The last list call used the access token that was saved.
        EXPECT_EQ(lists.back().header("authorization"), "Bearer " + saved->access_token);
    }
}

TEST_F(Platform, PluginPackagesAreUploadedWholeAlsoAfterARefresh) {
    const std::filesystem::path archive = home.path() / "pilot.tar.gz";
    const std::string bytes(300000, 'x');
    { std::ofstream(archive, std::ios::binary) << bytes; }
    platform.update([](Json& state) { state["refreshTokens"].push_back("refresh-a"); });
    tarvo_api::auth::session::save(platform.url(), {.access_token = "test-token", .refresh_token = "refresh-a"});
    platform.expire_access_tokens();

    // The first upload meets the expired token; the one sent after the refresh carries the whole file.
    const auto first = APINoCode(platform.url())
                           .projects.agents.upload("org-1", "p-1", archive,
                                                   {.name = "pilot", .description = "flies", .type = "agent-teacher"});
    const auto calls = platform.calls("projects.agents.upload");
    // Two calls: one refused with the expired token, and one after the refresh that carries the
    // whole file.
    ASSERT_EQ(calls.size(), 2u);
    const tarvo_fakes::FormPart* file = calls.back().part("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "pilot.tar.gz");
    EXPECT_EQ(file->content_type, "application/gzip");
    EXPECT_EQ(file->size, bytes.size());
    EXPECT_EQ(calls.back().fields,
              Json::parse(R"({"name": "pilot", "description": "flies", "type": "agent-teacher"})"));
    EXPECT_EQ(first.name, "pilot");
    ASSERT_EQ(first.versions.size(), 1u);

    // A declared version is sent; the item of that name gains it.
    const auto second = APINoCode(platform.url())
                            .projects.agents.upload("org-1", "p-1", archive,
                                                    {.name = "pilot", .type = "agent-teacher", .version = "0.2"});
    EXPECT_EQ(platform.calls("projects.agents.upload").back().fields["version"], "0.2");
    // Uploading again under the same name adds a version to that item.
    EXPECT_EQ(second.id, first.id);
    ASSERT_EQ(second.versions.size(), 2u);
    EXPECT_EQ(second.versions.back().version, "0.2");
}

TEST_F(Platform, WithoutASessionNothingIsSent) {
    // No session for this address, so no request may be made.
    tarvo_api::auth::session::remove(platform.url());
    try {
        APINoCode(platform.url()).organizations.list();
        FAIL() << "no AuthError";
    } catch (const tarvo_api::auth::auth::AuthError& error) {
        EXPECT_EQ(error.category, "session");
        EXPECT_STREQ(error.what(), "You are not logged in. Run `tarvo login` first.");
    }
    EXPECT_TRUE(platform.journal().empty());

    // A session of another platform address is never used here.
    tarvo_api::auth::session::save("https://elsewhere.example", {.access_token = "test-token"});
    // A session saved for another address is never used for this one.
    EXPECT_THROW(APINoCode(platform.url()).organizations.list(), tarvo_api::auth::auth::AuthError);
    EXPECT_TRUE(platform.journal().empty());
}

// Replies the fake platform never gives: a server of our own, signed in to,
// answering every request with what the test sets.
class PlatformReplies : public testing::Test {
protected:
    // One handler serves GET, POST and DELETE for every path. It reads status, type, body and
    // location on each request, so a test can change the reply between calls.
    PlatformReplies() {
        const auto reply = [this](const httplib::Request&, httplib::Response& res) {
            res.status = std::stoi(status);
            res.set_content(body, type.c_str());
            if (!location.empty()) res.set_header("Location", location);
        };
        server.server().Get(".*", reply);
        server.server().Post(".*", reply);
        server.server().Delete(".*", reply);
        server.start();
        // Members, the home included, are built before this body runs. This session therefore
        // lands in the test's home, under the server's address.
        tarvo_api::auth::session::save(server.url(), {.access_token = "t", .refresh_token = "r"});
    }

    std::string status = "500", type = "application/json", body, location;
    tarvo_fakes::LoopbackServer server;

private:
    tarvo_fakes::FakePlatform m_unused;
    // A fake platform started only for its signed-in home, which gives each test its own session
    // file.
    const tarvo_fakes::SignedInHome m_home{m_unused.start()};
};

TEST_F(PlatformReplies, RefusalsAndOddRepliesBecomeTypedErrors) {
    const APINoCode api(server.url());

    struct Case {
        std::string status, type, body;
        std::string detail;
        std::optional<std::string> code;
    };
    // Each case's detail shows how it is read. A detail string is used as it is; a detail list is
    // dumped compactly. HTML and blank bodies become the status line. A body whose code is not
    // text is kept whole as the detail, with no code.
    const Case refusals[] = {
        {"422", "application/json", R"({"detail": "name is required", "code": "invalid"})", "name is required",
         "invalid"},
        {"400", "application/json", R"({"detail": [{"loc": ["name"]}]})", R"([{"loc":["name"]}])", std::nullopt},
        {"503", "text/html", "  <h1>Service Unavailable</h1>\n", "503 Service Unavailable", std::nullopt},
        {"500", "text/plain", "<html><body><h1>Internal Server Error</h1></body></html>", "500 Internal Server Error",
         std::nullopt},
        {"500", "text/plain", "  the database is restarting\n", "the database is restarting", std::nullopt},
        {"502", "text/plain", "", "502 Bad Gateway", std::nullopt},
        {"404", "application/json", R"({"code": 7})", R"({"code": 7})", std::nullopt},
    };
    for (const Case& c : refusals) {
        status = c.status;
        type = c.type;
        body = c.body;
        try {
            api.organizations.list();
            ADD_FAILURE() << c.status << " did not fail";
        } catch (const APIStatusError& error) {
            EXPECT_EQ(error.status_code, std::stoi(c.status));
            EXPECT_EQ(error.detail, c.detail) << c.status;
            EXPECT_EQ(error.code, c.code) << c.status;
        }
    }

    // A redirect is neither followed nor taken for completion.
    status = "307";
    type = "text/plain";
    body = "";
    location = "https://elsewhere.example/v1/organizations/o/datasets/d?sig=x";
    try {
        api.datasets.delete_("o", "d");
        FAIL() << "a redirect passed for completion";
    } catch (const tarvo_api::common::APIResponseError& error) {
        // The message names the redirect target without its query.
        EXPECT_STREQ(error.what(), ("The platform at " + server.url() +
                                    " answered DELETE /v1/organizations/o/datasets/d with status 307 (to "
                                    "https://elsewhere.example/v1/organizations/o/datasets/d); tarvo follows no "
                                    "redirects.")
                                       .c_str());
    }
    location.clear();

    status = "200";
    body = "<html>";
    // Each of these throws APIResponseError: a 200 that is not JSON, JSON of the wrong shape, a
    // list holding a non-object, and a null jobId.
    EXPECT_THROW(api.organizations.list(), tarvo_api::common::APIResponseError);
    body = R"({"not": "a list"})";
    EXPECT_THROW(api.organizations.list(), tarvo_api::common::APIResponseError);
    body = R"([{"uuid": "o"}, 3])";
    EXPECT_THROW(api.organizations.list(), tarvo_api::common::APIResponseError);
    body = R"({"jobId": null})";
    EXPECT_THROW(api.simulator_jobs.submit("o", "stats"), tarvo_api::common::APIResponseError);

    // A platform where nothing listens, signed in to all the same.
    const tarvo_test::RefusingPort closed;
    tarvo_api::auth::session::save(closed.url(), {.access_token = "t", .refresh_token = "r"});
    try {
        APINoCode(closed.url()).organizations.list();
        FAIL() << "no connection error";
    } catch (const tarvo_api::common::APIConnectionError& error) {
        // A refused connection becomes APIConnectionError, naming the address.
        EXPECT_THAT(error.what(), testing::HasSubstr("Could not reach the platform at " + closed.url()));
    }
}

// Which part of the answer is not what tarvo reads, and how: a list that is
// not a list, a record that is not an object, a member missing or of another kind.
TEST_F(PlatformReplies, AnswersOfTheWrongShapeSayWhichPartIsWrongInWords) {
    const APINoCode api(server.url());
    struct Case {
        std::string body;
        std::function<void()> call;
        std::string answer, words;
    };
    const auto organizations = [&] { api.organizations.list(); };
    const auto simulators = [&] { api.sims.list("o"); };
    const auto submission = [&] { api.simulator_jobs.submit("o", "stats"); };
    const auto registration = [&] { api.clusters.register_local("n", "o"); };
    // An id goes into the next request's address and a status decides whether a
    // wait goes on: a number, a list or a mapping there is never read as its JSON text.
    const auto look_up = [&] { api.simulator_jobs.get("o", "J1"); };
    const auto fan_out = [&] { api.simulator_jobs.submit_fan_out("o", "cluster_sims"); };
    // The one message for every status that is not text, an enumeration with a number inside
    // included.
    const std::string not_text = R"("status" of the job look-up is not text)";
    const tarvo_test::TempDir dir;
    // A tiny archive, so create_impl can send a request whose answer is checked.
    const auto archive = dir.path() / "tank.tar.gz";
    std::ofstream(archive, std::ios::binary) << "tar";
    // Item numbers in the messages start at 1. A path is named from the inner member outward.
    const Case cases[] = {
        {R"({"not": "a list"})", organizations, "the organization list", "the organization list is not a list"},
        {R"([{"uuid": "o"}, 3])", organizations, "the organization list",
         "item 2 of the organization list is not an object"},
        {R"([{"id": "s", "versions": {"version": 1}}])", simulators, "the simulator list",
         R"("versions" of item 1 of the simulator list is not a list)"},
        {R"([{"id": "s"}, {"id": "t", "versions": [{"version": 1}, "2"]}])", simulators, "the simulator list",
         R"(item 2 of "versions" of item 2 of the simulator list is not an object)"},
        {"[]", [&] { api.simulator_jobs.get("o", "j"); }, "the job look-up", "the job look-up is not an object"},
        {R"({"simulatorIds": "s"})", [&] { api.projects.simulators.list("o", "p"); }, "the project's simulators",
         R"("simulatorIds" of the project's simulators is not a list)"},
        {R"({"jobId": null})", submission, "the job submission", R"("jobId" of the job submission is missing)"},
        {R"({"jobId": ""})", submission, "the job submission", R"("jobId" of the job submission is empty)"},
        {R"({"jobs": [{"status": "startRequested"}, []]})", [&] { api.simulator_jobs.submit_fan_out("o", "sims"); },
         "the job submission", R"(item 2 of "jobs" of the job submission is not an object)"},
        {R"({"id": 7, "controllerCredential": "k"})", registration, "the cluster registration",
         R"("id" of the cluster registration is not text)"},
        {R"({"id": "c"})", registration, "the cluster registration",
         R"("controllerCredential" of the cluster registration is missing)"},
        {R"([{"id": "a", "versions": [1]}])", [&] { api.projects.agents.list("o", "p"); }, "the agent list",
         R"(item 1 of "versions" of item 1 of the agent list is not an object)"},
        {R"({"id": "J1", "status": 5})", look_up, "the job look-up", not_text},
        {R"({"id": "J1", "status": null})", look_up, "the job look-up", not_text},
        {R"({"id": "J1", "status": {"phase": "done"}})", look_up, "the job look-up", not_text},
        {R"({"id": "J1", "status": {"value": 5}})", look_up, "the job look-up", not_text},
        {R"({"id": "J1", "status": ["done"]})", look_up, "the job look-up", not_text},
        {R"({"id": "J1"})", look_up, "the job look-up", R"("status" of the job look-up is missing)"},
        {R"({"id": 5, "status": "done"})", look_up, "the job look-up", R"("id" of the job look-up is not text)"},
        {R"({"jobId": ["J1"]})", submission, "the job submission", R"("jobId" of the job submission is not text)"},
        {R"({"jobId": 5})", submission, "the job submission", R"("jobId" of the job submission is not text)"},
        {R"({"jobId": {"id": "J1"}})", submission, "the job submission",
         R"("jobId" of the job submission is not text)"},
        {R"({"jobs": [{"status": "startRequested", "jobId": 5}]})", fan_out, "the job submission",
         R"("jobId" of item 1 of "jobs" of the job submission is not text)"},
        {R"({"jobs": [{"status": 1, "jobId": "J1"}]})", fan_out, "the job submission",
         R"("status" of item 1 of "jobs" of the job submission is not text)"},
        {R"({"jobs": [{"status": "startRequested", "simulatorId": ["s"]}]})", fan_out, "the job submission",
         R"("simulatorId" of item 1 of "jobs" of the job submission is not text)"},
        {R"([{"uuid": 1, "name": "Acme"}])", organizations, "the organization list",
         R"("uuid" of item 1 of the organization list is not text)"},
        {R"([{"id": "p", "organizationId": 9}])", [&] { api.projects.list("o"); }, "the project list",
         R"("organizationId" of item 1 of the project list is not text)"},
        {R"([{"id": "s"}, {"id": ["t"]}])", simulators, "the simulator list",
         R"("id" of item 2 of the simulator list is not text)"},
        {R"([{"id": "d", "clusterId": 3}])", [&] { api.datasets.list("o", "c"); }, "the dataset list",
         R"("clusterId" of item 1 of the dataset list is not text)"},
        {R"({"simulatorIds": ["s", 2]})", [&] { api.projects.simulators.list("o", "p"); }, "the project's simulators",
         R"(item 2 of "simulatorIds" of the project's simulators is not text)"},
        {R"([{"id": {"x": 1}}])", [&] { api.projects.agents.list("o", "p"); }, "the agent list",
         R"("id" of item 1 of the agent list is not text)"},
        {R"([{"id": 4, "name": "g"}])", [&] { api.projects.guidance.list("o", "p"); }, "the guidance list",
         R"("id" of item 1 of the guidance list is not text)"},
        {R"([{"id": 8, "simulatorId": "s"}])", [&] { api.projects.scenarios.list("o", "p"); }, "the scenario list",
         R"("id" of item 1 of the scenario list is not text)"},
        {R"([{"id": ["o"], "name": "reach"}])", [&] { api.projects.orchestrations.list("o", "p"); },
         "the orchestration list", R"("id" of item 1 of the orchestration list is not text)"},
        {R"([{"name": "reach"}])", [&] { api.projects.orchestrations.list("o", "p"); }, "the orchestration list",
         R"("id" of item 1 of the orchestration list is missing)"},
        {R"({"jobId": 12, "simulatorId": "s"})", [&] { api.sims.publish_report_start("o", "s", "i", "d"); },
         "the report claim", R"("jobId" of the report claim is not text)"},
        {R"({"simulatorImplementationId": 3})",
         [&] { tarvo_api::services::sims::implementation_id(api.sims.create_impl("o", "s", archive, "zip")); },
         "the upload", R"("simulatorImplementationId" of the upload is not text)"},
    };
    status = "200";
    for (const Case& c : cases) {
        body = c.body;
        try {
            c.call();
            ADD_FAILURE() << c.body;
        } catch (const tarvo_api::common::APIResponseError& error) {
            // The full message: what was asked for, then the words for the part that is wrong.
            EXPECT_EQ(error.what(),
                      "The platform's answer to " + c.answer + " is not what tarvo expects (" + c.words + ")");
        }
    }
}

// A status may come as an enumeration holding its text; an orchestration's id as a number.
TEST_F(PlatformReplies, AnEnumeratedStatusAndAnOrchestrationIdThatIsANumberAreRead) {
    const APINoCode api(server.url());
    status = "200";
    // A status wrapped as {"value": text} is read as its text; {"value": 5} is refused above.
    body = R"({"id": "J1", "status": {"value": "done"}})";
    EXPECT_EQ(api.simulator_jobs.get("o", "J1").status, "done");
    for (const Json& id : {Json(7), Json(7.5)}) {
        body = Json::array({{{"id", id}, {"name", "reach"}}}).dump();
        // A numeric orchestration id is kept as the JSON number, 7 or 7.5.
        EXPECT_EQ(api.projects.orchestrations.list("o", "p").at(0)["id"], id);
    }
}

// A fanned-out job's cluster, a scenario's simulator and the simulator a cluster
// simulator was made from go into no address: a number there is read as its text.
TEST_F(PlatformReplies, IdsThatGoIntoNoAddressAreReadAsTheirText) {
    const APINoCode api(server.url());
    status = "200";
    body = R"({"jobs": [{"status": "startRequested", "clusterId": 0, "jobId": "J1"}]})";
    // These ids become their text: 0 is read as "0", 8 as "8", 3 as "3".
    EXPECT_EQ(api.simulator_jobs.submit_fan_out("o", "cluster_sims").jobs.at(0).clusterId, "0");
    body = R"([{"id": "s", "simulatorId": 8}])";
    EXPECT_EQ(api.projects.scenarios.list("o", "p").at(0).simulatorId, "8");
    body = R"([{"id": "s", "originSimulatorId": 3}])";
    EXPECT_EQ(api.sims.list("o").at(0).originSimulatorId, "3");
}

// Only a wait goes by a job's status: a listed job's is shown as its text, and a job without one is still listed.
TEST_F(PlatformReplies, AListedJobsStatusIsReadAsItsText) {
    const APINoCode api(server.url());
    status = "200";
    body = R"([{"id": "j", "status": "done"}, {"id": "k", "status": 3}, {"id": "l"}])";
    const auto jobs = api.simulator_jobs.list("o");
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].status, "done");
    // A listed job's numeric status becomes "3"; a job with no status gets "" and is still listed.
    EXPECT_EQ(jobs[1].status, "3");
    EXPECT_EQ(jobs[2].status, "");
}

TEST_F(PlatformReplies, RepliesBeyondWhatTarvoReadsAreResponseErrorsInItsWords) {
    const APINoCode api(server.url());

    // 10000 nested lists, far past the 256-level limit.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "[";
    for (int i = 0; i < 10000; ++i) deep += "]";
    const std::string list = "GET /v1/organizations/o/datasets";
    struct Case {
        std::string status, body, message;
    };
    // Over-deep JSON is refused in a 200 answer and in an error body alike. 1e400 does not fit a
    // double, so the answer cannot be read. 1e300 reads but is out of range for rowCount, and so
    // is 18446744073709551615, which is 2^64 − 1.
    const Case cases[] = {
        {"200", deep, "The platform's answer to " + list + " is nested more than 256 levels deep."},
        {"422", R"({"detail": )" + deep + "}",
         "The platform's answer to " + list + " is nested more than 256 levels deep."},
        {"200", R"([{"id": "d", "rowCount": 1e400}])",
         "The platform's answer to " + list + " holds a number too large to read."},
        {"200", R"([{"id": "d", "rowCount": 1e300}])",
         "The platform's answer to the dataset list is not what tarvo expects (rowCount 1e+300 is out of range)"},
        {"200", R"([{"id": "d", "rowCount": 18446744073709551615}])",
         "The platform's answer to the dataset list is not what tarvo expects (rowCount 18446744073709551615 is out of "
         "range)"},
    };
    for (const Case& c : cases) {
        status = c.status;
        body = c.body;
        try {
            api.datasets.list("o", "c");
            ADD_FAILURE() << c.message;
        } catch (const tarvo_api::common::APIResponseError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    status = "200";
    // The largest 64-bit signed value is accepted, and -2.5e3 reads as the whole number -2500.
    body = R"([{"id": "d", "rowCount": 9223372036854775807}, {"id": "e", "rowCount": -2.5e3}])";
    const auto datasets = api.datasets.list("o", "c");
    EXPECT_EQ(datasets.at(0).rowCount, 9223372036854775807);
    EXPECT_EQ(datasets.at(1).rowCount, -2500);

    // A token lifetime past the end of time is refused, not wrapped into the past.
    for (const char* lifetime : {"9223372036854775807", "18446744073709551615", "1e300"}) {
        body = std::string(R"({"access_token": "a", "expires_in": )") + lifetime + "}";
        try {
            tarvo_api::auth::auth::refresh(tarvo_api::auth::auth::get_oauth_config(server.url()),
                                           {.access_token = "t", .refresh_token = "r"});
            ADD_FAILURE() << lifetime;
        } catch (const tarvo_api::auth::auth::AuthError& error) {
            // The lifetime appears as it parses and dumps, so 1e300 prints in the JSON library's
            // own form.
            EXPECT_EQ(error.what(), "The sign-in service sent a token lifetime tarvo cannot hold (expires_in " +
                                        Json::parse(lifetime).dump() + ").");
            EXPECT_EQ(error.category, "provider");
        }
    }
}

// A record turned back into JSON keeps the known members and drops unknown ones such as extra.
// null stays null, and a vector becomes an array.
TEST(Plain, RecordsBecomeTheirJson) {
    using tarvo_api::contract::parse::plain;
    using tarvo_api::contract::records::Dataset;
    const Json wire = {{"id", "d"}, {"name", "n"}, {"rowCount", 12}, {"cycles", {{"count", 2}}}, {"extra", true}};
    const Dataset dataset = wire.get<Dataset>();
    const Json back = plain(dataset);
    EXPECT_EQ(back["rowCount"], 12);
    EXPECT_EQ(back["cycles"], (Json{{"count", 2}}));
    EXPECT_FALSE(back.contains("extra"));
    EXPECT_EQ(plain(dataset.cycles), (Json{{"count", 2}}));
    EXPECT_EQ(plain(Json()), Json());
    EXPECT_EQ(back.get<Dataset>().rowCount, 12);
    EXPECT_TRUE(plain(std::vector<Dataset>{dataset, dataset}).is_array());
}

}  // namespace
