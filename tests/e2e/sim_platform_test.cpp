// `tarvo sim publish|assign|list|retrieve` as a user runs them, against the
// fake platform (and, for the simulation report, the fake compute node and the
// reference simulator). Questions are answered on standard input.

#include <fstream>

#include "data_fixture.hpp"
#include "digest/digest.hpp"
#include "fakes/compute_node/analysis_routes.hpp"
#include "fakes/served_sims.hpp"
#include "files/files.hpp"
#include "support/huge_file.hpp"
#include "support/tar_listing.hpp"
#include "support/temp_dir.hpp"

namespace {

using tarvo_test::Json;
using tarvo_test::RunResult;
using testing::HasSubstr;
using testing::Not;

// Runs the `sim` subcommands as a child process in the sandbox, then checks the exit status, the
// output streams and what the fake platform recorded: its calls, its state and the archives it
// kept. SimPlatform points the fake at a private uploads folder and gives each run a TMPDIR of its
// own. Tests can therefore require that folder to be empty afterwards, which shows packaging left
// nothing behind. SimReport adds a dataset record, a project and the node's copy of the dataset,
// so that `publish --dataset` can run through to the analysis. k_progress is the exact standard
// error of a publish without a dataset that succeeds.
constexpr const char* k_progress =
    "Preparing to publish the simulator...\nPublishing the simulator...\nSimulator published successfully!\n";

class SimPlatform : public tarvo_test::DataWorld {
protected:
    void SetUp() override {
        DataWorld::SetUp();
        // The base setup runs first because it may skip the test, and nothing more is configured
        // for a skipped one.
        if (IsSkipped()) return;
        // Stored uploads land in m_uploads, and the platform state records each file's path under
        // the implementation's "saved" field, which uploaded() reads.
        platform.keep_uploads_in(m_uploads.path());
    }

    // `tarvo sim ARGS...`, with TMPDIR a folder of the test's own so what packaging leaves is seen.
    RunResult sim(const std::vector<std::string>& args, const std::string& input = {}) const {
        // The given args follow the fixed "sim" word, so sim({"list"}) runs `sim list`, and
        // `input` is fed to standard input to answer prompts.
        std::vector<std::string> argv{"sim"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sandbox.run(argv, {.input = input, .env = {{"TMPDIR", tmp.path().string()}}});
    }

    // Implementations are kept in upload order across the whole test, so index n here counts every
    // upload made so far, not only those of the current loop pass.
    Json implementations() const { return platform.state()["implementations"]; }

    // The entries of the archive of the `n`th upload.
    std::map<std::string, tarvo_test::TarEntry> uploaded(std::size_t n = 0) const {
        // at(n) throws when fewer than n+1 uploads exist, which fails the test instead of reading
        // past the end.
        return tarvo_test::read_tar_gz(implementations().at(n)["saved"].get<std::string>());
    }

    void seed_sims(const Json& sims) {
        platform.update([&](Json& state) {
            // The loop variable is a copy, so each seeded sim is stamped with organizationId org-1
            // (the organization the seeded projects also carry) without changing the caller's
            // JSON.
            for (Json sim : sims) {
                sim["organizationId"] = "org-1";
                state["simulators"].push_back(sim);
            }
        });
    }

    // The TMPDIR of every run; tests check it is empty after a command to show packaging removed
    // its working folder, on success, failure and interrupt alike.
    tarvo_test::TempDir tmp;

private:
    // Read only through implementations() and uploaded(), which follow the saved paths the fake
    // records.
    tarvo_test::TempDir m_uploads;
};

TEST_F(SimPlatform, PublishesTheSampleProjectsAsNewSims) {
    struct Case {
        const char* project;
        const char* name;
        const char* file;  // one the archive must hold
    };
    for (const Case& c : {Case{TARVO_PYTHON_SIM_PROJECT, "tank-sim", "serve.py"},
                          Case{TARVO_REFERENCE_SIM_PROJECT, "reference-sim", "pyproject.toml"}}) {
        // Both projects are published in one test, so every count is taken relative to `before`;
        // on the second pass `before` is 1 and each check expects 2.
        const std::size_t before = implementations().size();
        const RunResult run = sim({"publish", c.project});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, k_progress);

        // calls() returns every call so far, so after the second pass its size is 2, and its last
        // entry belongs to this pass.
        const auto created = platform.calls("sims.create");
        ASSERT_EQ(created.size(), before + 1);
        EXPECT_EQ(created.back().fields["name"], c.name);
        ASSERT_EQ(implementations().size(), before + 1) << c.project;
        // Each run appends one implementation, so the one at index `before` is this pass's upload.
        const Json upload = implementations().at(before);
        EXPECT_EQ(upload["type"], "zip");
        // The upload is attached to the sim just created, which is the last one in the platform
        // state.
        EXPECT_EQ(upload["simulatorId"], platform.state()["simulators"].back()["id"]);
        const auto entries = uploaded(before);
        EXPECT_TRUE(entries.count(c.file)) << c.project;
        // No compiled Python cache may ride along in the archive.
        for (const auto& [name, entry] : entries) EXPECT_THAT(name, Not(HasSubstr("__pycache__")));
        // The package's folder went with the upload; the project stayed.
        EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(c.project) / "pyproject.toml"));
    }
    // Each publish looked its name up once and uploaded once; any other count would mean a retry
    // or a second publish.
    EXPECT_EQ(platform.calls("sims.get_by_name").size(), 2u);
    EXPECT_EQ(platform.calls("sims.create_impl").size(), 2u);
}

TEST_F(SimPlatform, PublishesIntoTheExistingSimOfTheProjectsNameAndTheOptionPathWins) {
    // sim-9 already has the project's name, so publish must reuse it, and forbid() fails the test
    // on any attempt to create a new sim.
    seed_sims(Json::parse(R"([{"id": "sim-9", "name": "tank-sim", "description": "Keep me", "versions": []}])"));
    platform.forbid("sims.create");
    // The positional path does not exist, yet the run succeeds, so the -p path is the one used.
    const RunResult run = sim({"publish", "/nowhere", "-p", TARVO_PYTHON_SIM_PROJECT});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, k_progress);
    ASSERT_EQ(implementations().size(), 1u);
    EXPECT_EQ(implementations()[0]["simulatorId"], "sim-9");
    const Json stored = platform.state()["simulators"][0];
    // The existing sim keeps its description and gains exactly one version from this upload.
    EXPECT_EQ(stored["description"], "Keep me");
    EXPECT_EQ(stored["versions"].size(), 1u);
}

TEST_F(SimPlatform, TheArchiveLeavesOutRepositoriesEnvironmentsAndLinksOutOfTheProject) {
    const auto project = sandbox.home() / "pump";
    const auto ssh = sandbox.home() / ".ssh";
    // The project holds a repository folder, a virtual environment and a link to a key folder
    // outside it, and only Dockerfile and pyproject.toml may reach the archive.
    std::filesystem::create_directories(project / ".git");
    std::filesystem::create_directories(project / ".venv");
    std::filesystem::create_directories(ssh);
    // type sim-docker under [tool.tarvo] makes the upload's type "docker", which is checked below.
    std::ofstream(project / "pyproject.toml") << "[project]\nname = \"pump\"\n[tool.tarvo]\ntype = \"sim-docker\"\n";
    std::ofstream(project / "Dockerfile") << "FROM scratch\n";
    std::ofstream(project / ".git" / "HEAD") << "ref: refs/heads/main\n";
    std::ofstream(project / ".venv" / "pyvenv.cfg") << "home = /usr/bin\n";
    std::ofstream(ssh / "id_ed25519") << "PRIVATE KEY";
    // The link leads to the sandbox's .ssh, outside the project; it must be named in a message and
    // left out rather than followed.
    std::filesystem::create_directory_symlink(ssh, project / "keys");

    // The current folder is the sandbox's home, which is no project.
    const RunResult nothing = sim({"publish"});
    // With no path and a working folder that holds no pyproject.toml, publish ends with status 1
    // and names the missing file.
    EXPECT_EQ(nothing.status, 1);
    EXPECT_THAT(nothing.err, HasSubstr("pyproject.toml"));
    // Run from the project folder with no path argument, so the current folder is what gets
    // published.
    const RunResult published =
        sandbox.run({"sim", "publish"}, {.env = {{"TMPDIR", tmp.path().string()}}, .cwd = project});
    EXPECT_EQ(published.status, 0) << published.err;
    EXPECT_THAT(published.err, HasSubstr("Left out of the archive: 'keys' is a link to outside the project"));
    ASSERT_EQ(implementations().size(), 1u);
    EXPECT_EQ(implementations()[0]["type"], "docker");
    std::vector<std::string> names;
    for (const auto& [name, entry] : uploaded()) names.push_back(name);
    // uploaded() returns a std::map, so the names come out sorted, and the expected list is
    // written in that order.
    EXPECT_EQ(names, (std::vector<std::string>{"Dockerfile", "pyproject.toml"}));
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

TEST_F(SimPlatform, AFailedUploadEndsTheCommandAndRemovesOnlyThePackagesFolder) {
    // refuse() makes the upload call fail with status 503 and this message, which must reach
    // standard error.
    platform.refuse("sims.create_impl", 503, "Build storage is down");
    const RunResult run = sim({"publish", TARVO_PYTHON_SIM_PROJECT});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Build storage is down"));
    EXPECT_THAT(run.err, Not(HasSubstr("Simulator published successfully!")));
    // The temporary package folder is gone while the source project is untouched.
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TARVO_PYTHON_SIM_PROJECT) / "serve.py"));
    // The sim made on the way stays.
    EXPECT_EQ(platform.state()["simulators"].size(), 1u);
}

TEST_F(SimPlatform, CtrlCWhilePackagingEndsTheCommandAndLeavesNothingBehind) {
    const auto project = sandbox.home() / "pump";
    std::filesystem::create_directories(project);
    std::ofstream(project / "pyproject.toml") << "[project]\nname = \"pump\"\n";
    tarvo_test::make_huge_file(project / "data.bin");  // still being packaged whenever the Ctrl-C comes

    // Once tarvo reads the huge file into the archive.
    const RunResult run = sandbox.run({"sim", "publish", project.string()},
                                      {.env = {{"TMPDIR", tmp.path().string()}},
                                       .interrupt_when = [&] { return tarvo_test::being_read(project / "data.bin"); }});
    // 130 is 128 plus SIGINT, the status reported for a run ended by Ctrl-C.
    EXPECT_EQ(run.status, 130) << run.err;
    // Only the first progress line appears, because the interrupt came while the archive was still
    // being written.
    EXPECT_EQ(run.err, "Preparing to publish the simulator...\nAborted!\n");
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
    // No upload was attempted after the interrupt.
    EXPECT_TRUE(platform.calls("sims.create_impl").empty());
}

TEST_F(SimPlatform, MisusedOptionsEndBeforeAnythingIsPackaged) {
    // Each case must end with usage status 2: --project without --dataset, an -e that is JSON but
    // not an object, an -e that is not JSON, and a step count of zero.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"publish", TARVO_PYTHON_SIM_PROJECT, "--project", "p-1"},
          std::vector<std::string>{"publish", TARVO_PYTHON_SIM_PROJECT, "-e", "[]"},
          std::vector<std::string>{"publish", TARVO_PYTHON_SIM_PROJECT, "-e", "{"},
          std::vector<std::string>{"publish", TARVO_PYTHON_SIM_PROJECT, "-n", "0"}}) {
        const RunResult run = sim(args);
        EXPECT_EQ(run.status, 2) << args.back();
    }
    // These reruns give no project path, and the working folder holds no pyproject.toml, yet the
    // option errors are what is reported.
    const RunResult project = sim({"publish", "--project", "p-1"});
    EXPECT_THAT(project.err, HasSubstr("--project only applies with --dataset"));
    const RunResult not_json = sim({"publish", "-e", "{"});
    EXPECT_THAT(not_json.err, HasSubstr("not valid JSON ("));
    // journal() holds every call made to the platform, so an empty journal means no request was
    // sent.
    EXPECT_TRUE(platform.journal().empty());
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// Without a dataset the build's answer is not read: its id goes into no later
// address, whatever its kind.
TEST_F(SimPlatform, WithoutADatasetTheBuildsAnswerIsNotRead) {
    // The build's answer carries an array where an id is expected, and publishing without
    // --dataset must still succeed with the usual output.
    platform.script("sims.create_impl",
                    tarvo_fakes::Reply::json({{"simulatorImplementationId", Json::array({"impl-1"})}}, 201));
    const RunResult run = sim({"publish", TARVO_PYTHON_SIM_PROJECT});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, k_progress);
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

// The road of the simulation report from the command line: the reference sim
// replays the staged dataset's episodes, the node analyses them, and the
// platform takes the artifact.
class SimReport : public SimPlatform {
protected:
    void SetUp() override {
        SimPlatform::SetUp();
        if (IsSkipped()) return;
        // Dataset d-1 is named pump, which `--dataset pump` resolves to.
        seed_record({{"id", "d-1"}, {"name", "pump"}, {"cycles", {{"count", 3}}}});
        // Project p-1 in org-1 is the target of `--project p-1`.
        platform.update([](Json& state) {
            state["projects"].push_back({{"id", "p-1"}, {"name", "Line 4"}, {"organizationId", "org-1"}});
        });
        // Three episodes of three rows each, with all-zero actions for both action variables.
        Json episodes = Json::array();
        for (int i = 0; i < 3; ++i)
            episodes.push_back(
                {{"episode", i}, {"n_rows", 3}, {"actions", {{"a_f", {0, 0, 0}}, {"a_b", {0, 0.0, 0}}}}});
        // The node's copy of d-1 lists the sensor and action variables and their raw names, in
        // mixed case and with a trailing space, and carries the content digests an analysis answer
        // can repeat.
        node.analysis().set_dataset(
            "d-1",
            {{"sensor_variables", {"s_pos", "s_vel", "s_tgt"}},
             {"action_variables", {"a_f", "a_b"}},
             {"raw_names",
              {{"s_pos", "Position"}, {"s_vel", "velocity "}, {"s_tgt", "TARGET"}, {"a_f", "Force"}, {"a_b", "brake"}}},
             {"episodes", episodes},
             {"content_md5", "md5-of-pump"},
             {"content_sha256", "sha-of-pump"}});
    }
};

TEST_F(SimReport, PublishWithADatasetMakesTheReportOfTheBuildJustUploaded) {
    // The canned analysis answer gives a score of 91.5 over episodes 0 to 2, with the same digests
    // the node's dataset holds.
    node.analysis().set_answer(Json::parse(R"({
      "simulator_validation": {"version": 2, "evaluation": {"score_percent": 91.5},
                               "dataset": {"selected_episodes": [0, 1, 2]}},
      "dataset": {"content_md5": "md5-of-pump", "content_sha256": "sha-of-pump"}})"));
    // Publish with every report option: a dataset, a project, 3 steps and an env-init object.
    const RunResult run = sim({"publish", TARVO_REFERENCE_SIM_PROJECT, "--dataset", "pump", "--project", "p-1", "-n",
                               "3", "-e", R"({"target": 1.0})"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(k_progress));
    EXPECT_THAT(run.out, HasSubstr("✓ Added the sim to the use case\n"));
    EXPECT_THAT(run.out, HasSubstr("✓ Analyzed 3 episodes: score 91.5\n"));
    EXPECT_THAT(run.out, HasSubstr("The platform is still building 'reference-sim'"));

    // The claim names the build the upload answered with, and the analysis the archive's digest.
    const std::string build = implementations()[0]["id"];
    const auto claims = platform.calls("sims.publish_report_start");
    ASSERT_EQ(claims.size(), 1u);
    // params "impl" is the id in the claim's address, and it must equal the build id the upload
    // answered with.
    EXPECT_EQ(claims[0].params.at("impl"), build);
    EXPECT_EQ(claims[0].fields["datasetId"], "d-1");
    const auto rollouts = node.calls("analysis.rollouts");
    ASSERT_EQ(rollouts.size(), 1u);
    const std::string archive = files::read_file(implementations()[0]["saved"].get<std::string>());
    // The rollout request names the bundle by the SHA-256 of the exact archive bytes the platform
    // stored.
    EXPECT_EQ(rollouts[0].fields["bundle_content_hash"], digest::sha256_hex(archive));
    // The new sim was added to project p-1 as its only sim.
    EXPECT_EQ(platform.state()["projectSimulators"]["p-1"], Json::array({platform.state()["simulators"][0]["id"]}));
    EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty());
}

TEST_F(SimReport, WithoutABuildIdOrWithARefusedClaimTheSimStaysPublishedAndTheStatusIsOne) {
    // implementationAnswers holds a single empty object, so the upload answers with no build id.
    platform.update([](Json& state) { state["implementationAnswers"] = Json::array({Json::object()}); });
    // Any report claim would fail the test, so none is attempted without a build id.
    platform.forbid("sims.publish_report_start");
    const RunResult no_build = sim({"publish", TARVO_REFERENCE_SIM_PROJECT, "--dataset", "pump"});
    EXPECT_EQ(no_build.status, 1);
    EXPECT_EQ(no_build.err,
              std::string(k_progress) + "The platform did not return the published build; no report made.\n");
    // The upload itself stays: exactly one implementation exists.
    EXPECT_EQ(implementations().size(), 1u);
}

TEST_F(SimReport, ARefusedClaimIsPrintedAsItStands) {
    // A 409 whose message holds the literal text [impl], plus an error code; the message must be
    // printed unchanged, brackets included.
    platform.refuse("sims.publish_report_start", 409, "A report of [impl] is under way", "report_claimed");
    const RunResult run = sim({"publish", TARVO_REFERENCE_SIM_PROJECT, "--dataset", "pump"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("❌  The sim is published, but its simulation report could not be made: A report "
                                   "of [impl] is under way\n"));
    EXPECT_EQ(implementations().size(), 1u);
}

// A sim that does not start shows its last output whole: what follows a NUL
// byte too, the NUL shown as other control characters are.
TEST_F(SimReport, ASimThatDoesNotStartShowsItsLastOutput) {
    // The serve command prints lines with a NUL byte inside one of them and exits 1 before
    // serving.
    const tarvo_test::SimProjectDir failing(
        "[project]\nname = \"failing-sim\"\nversion = \"0.1.0\"\n\n[tool.tarvo]\n"
        "serve = ['sh', '-c', '''printf 'line1\\na\\0b\\nline3\\nTraceback: X\\n'; exit 1''']\n");
    const RunResult run = sim({"publish", failing.path().string(), "--dataset", "pump"});
    EXPECT_EQ(run.status, 1);
    // The NUL shows as \x00 and the text after it is kept.
    EXPECT_THAT(run.err, HasSubstr("❌  The sim is published, but its simulation report could not be made: The sim did "
                                   "not start:\n\nline1\na\\x00b\nline3\nTraceback: X\n"));
    // No rollouts are requested from a sim that never started.
    EXPECT_TRUE(node.calls("analysis.rollouts").empty());
}

// An id the platform answers with goes into the next address only as text: a
// new sim's id, the build's id (read once the build is published, for the
// report) and the report claim's job id of another kind end the command at
// that answer, and nothing more is sent.
TEST_F(SimReport, AnIdThatIsNotTextEndsThePublicationAtThatAnswer) {
    using tarvo_fakes::Reply;
    // `publishing` is k_progress cut before its success line; it is the output of a run that fails
    // before the upload completes.
    const std::string published = k_progress;
    const std::string publishing = published.substr(0, published.find("Simulator published"));
    // Each case scripts one answer with an id that is not text: a number for the new sim, an array
    // for the build id and a number for the report job id.
    const struct {
        std::string operation;
        Json answer;
        std::string said;
    } cases[] = {
        {"sims.create",
         {{"id", 5}, {"name", "reference-sim"}},
         publishing + R"(Error: The platform's answer to the new simulator is not what tarvo expects ("id" of the new )"
                      "simulator is not text)\n"},
        {"sims.create_impl",
         {{"simulatorImplementationId", Json::array({"impl-1"})}},
         published + R"(Error: The platform's answer to the upload is not what tarvo expects )"
                     R"(("simulatorImplementationId" of the upload is not text))"
                     "\n"},
        {"sims.publish_report_start",
         {{"jobId", 12}, {"simulatorId", "s"}, {"maxLagSteps", 0}},
         published + R"(Error: The platform's answer to the report claim is not what tarvo expects ("jobId" of the )"
                     "report claim is not text)\n"},
    };
    for (const auto& c : cases) {
        platform.script(c.operation, Reply::json(c.answer, 201));
        const RunResult run = sim({"publish", TARVO_REFERENCE_SIM_PROJECT, "--dataset", "pump"});
        EXPECT_EQ(run.status, 1) << c.operation;
        EXPECT_EQ(run.err, c.said) << c.operation;
        // The last call recorded is the one whose answer was rejected, so nothing was sent after
        // it.
        EXPECT_EQ(platform.journal().back().operation, c.operation);
        EXPECT_TRUE(node.calls("analysis.rollouts").empty()) << c.operation;
        EXPECT_TRUE(tarvo_test::names_in(tmp.path()).empty()) << c.operation;
    }
    // No case reached the report's submission.
    EXPECT_TRUE(platform.calls("sims.publish_report_submit").empty());
}

TEST_F(SimPlatform, AssignListAndRetrieveReadTheCatalogue) {
    // pump's newest version 10 is still BUILDING, tank's one DONE version uses repository and tag
    // fields instead of image_name and image_tag, and fresh has no versions at all.
    seed_sims(Json::parse(R"([
      {"id": "s-1", "name": "pump", "description": "",
       "versions": [{"version": 2, "configurationStatus": "DONE",
                     "dataJson": {"login_server": "reg.io", "image_name": "acme/pump", "image_tag": "v2"}},
                    {"version": 10, "configurationStatus": "BUILDING", "dataJson": null}]},
      {"id": "s-2", "name": "tank", "description": "Water tank",
       "versions": [{"version": 1, "configurationStatus": "DONE",
                     "dataJson": {"login_server": "reg.io", "repository": "acme/tank", "tag": "1"}}]},
      {"id": "s-3", "name": "fresh"}])"));
    platform.update([](Json& state) {
        state["projects"].push_back({{"id", "p-1"}, {"name", "Line 4"}, {"organizationId", "org-1"}});
        // pump is already in p-1, so assigning it again reports it as already assigned.
        state["projectSimulators"]["p-1"] = {"s-1"};
    });

    const RunResult listed = sim({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const char* row :
         {"│ pump  │ 10      │ Unknown     │ BUILDING │ s-1  │", "│ tank  │ 1       │ Water tank  │ DONE     │ s-2  │",
          "│ fresh │ 1       │ Unknown     │ UNKNOWN  │ s-3  │"})
        EXPECT_THAT(listed.out, HasSubstr(row));

    // Answering 2 picks tank, and its image is built from login_server, repository and tag.
    const RunResult image = sim({"retrieve"}, "2\n");
    EXPECT_EQ(image.status, 0) << image.err;
    EXPECT_THAT(image.out, HasSubstr("Selected sim: tank (uuid: s-2)\nImage: reg.io/acme/tank:1\n"));
    // pump's latest version is building, so retrieve ends with status 0 and a wait message instead
    // of an image.
    const RunResult building = sim({"retrieve"}, "1\n");
    EXPECT_EQ(building.status, 0);
    EXPECT_EQ(building.err, "Sim is building. Please try again in a moment.\n");
    const RunResult none = sim({"retrieve"}, "3\n");
    EXPECT_THAT(none.out, HasSubstr("Selected sim: fresh (uuid: s-3)\nNo versions found for this sim\n"));

    // The answers go in on standard input; the outcome is fresh (s-3) added after s-1, with pump
    // reported as already assigned.
    const RunResult assigned = sim({"assign"}, "1\n2\n");
    EXPECT_EQ(assigned.status, 0) << assigned.err;
    EXPECT_THAT(assigned.out, HasSubstr("Already assigned: pump\n"));
    EXPECT_THAT(assigned.out, HasSubstr("Assigned fresh\n"));
    EXPECT_EQ(platform.state()["projectSimulators"]["p-1"], Json::array({"s-1", "s-3"}));
}

TEST_F(SimPlatform, AnOrganizationWithoutSimsEndsAssignAndRetrieveWithStatusOne) {
    platform.update([](Json& state) {
        state["projects"].push_back({{"id", "p-1"}, {"name", "Line 4"}, {"organizationId", "org-1"}});
    });
    // Both interactive commands end with status 1 and a hint to publish when the organization has
    // no sims.
    for (const char* command : {"retrieve", "assign"}) {
        const RunResult run = sim({command}, "1\n");
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_THAT(run.out, HasSubstr("No sims found for this organization. Publish one with `tarvo sim publish`.\n"));
    }
    // list, by contrast, succeeds and still prints its table header.
    const RunResult listed = sim({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_THAT(listed.out, HasSubstr("Name"));
}

}  // namespace
