// `tarvo sim validate --docker` as users run it, against the real engine: the
// reference simulator's project built on the fixture's simulator image.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "fakes/engine/real_engine.hpp"
#include "files/files.hpp"
#include "support/long_line.hpp"
#include "support/scoped_env.hpp"
#include "support/tarvo_run.hpp"
#include "support/temp_dir.hpp"
#include "tarvo_core/containers/docker_engine.hpp"

namespace {

namespace docker_engine = tarvo_core::containers::docker_engine;
using docker_engine::Json;
using testing::HasSubstr;

// A project folder whose pyproject.toml holds `toml`.
struct Project {
    tarvo_test::TempDir dir;
    explicit Project(const std::string& toml) { files::write_atomically(dir.path() / "pyproject.toml", toml); }
    std::string path() const { return dir.path().string(); }
};

// What this run's validations leave in the engine: their containers and images.
std::size_t leftovers() {
    const auto client = docker_engine::Client::from_env();
    std::size_t count = client.list_images("localhost/tarvo-validate").size();
    for (const Json& listed : client.list_containers(Json::object(), true))
        if (listed.value("Image", "").find("tarvo-validate") != std::string::npos) ++count;
    return count;
}

// Runs that build on the fixture's simulator image, through a base of their
// own: their builds and removals touch no image another test starts from.
class SimValidateOnTheSimImage : public testing::Test {
protected:
    void SetUp() override {
        TARVO_REQUIRE_ENGINE(engine);
        m_image_records.emplace();
        if (engine.sim_image.empty()) GTEST_SKIP() << "the engine holds no simulator image (see start-engine)";
        m_env.emplace(std::initializer_list<tarvo_test::ScopedEnv::Change>{{"DOCKER_HOST", engine.docker_host}});
        sandbox.set_env("DOCKER_HOST", engine.docker_host);
        sandbox.set_env("TARVO_SIM_BASE_IMAGE", engine.own_copy(engine.sim_image));
    }

    tarvo_test::Sandbox sandbox;

private:
    std::optional<tarvo_fakes::ImageRecordsLock> m_image_records;
    std::optional<tarvo_test::ScopedEnv> m_env;
};

TEST_F(SimValidateOnTheSimImage, TheProjectIsBuiltRunValidatedAndRemovedAlsoAfterCtrlC) {
    // The base holds the simulator's program; the project only says how to serve it.
    const Project project(
        "[project]\nname = \"boxed\"\n[tool.tarvo]\n"
        "serve = [\"/bin/tarvo-reference-sim\", \"--host\", \"{host}\", \"--port\", \"{port}\"]\n");
    const std::size_t before = leftovers();

    const auto r =
        sandbox.run({"sim", "validate", project.path(), "-n", "20", "--log-file", "r.md"}, {.timeout_seconds = 120});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("✓ Ran 20 of 20 steps"));
    EXPECT_THAT(r.out, HasSubstr("✓ 10 of 10 checks passed\n"));
    const std::string page = files::read_file(sandbox.home() / "r.md");
    EXPECT_THAT(page, HasSubstr("| Result | ✅ Valid |"));
    EXPECT_THAT(page, HasSubstr("| Mode | Docker (the platform's sim image, linux/amd64) |"));
    EXPECT_THAT(page, HasSubstr("### build\n"));
    EXPECT_THAT(page, HasSubstr("### sim\n"));
    EXPECT_THAT(page, HasSubstr("Reference sim serving on"));
    EXPECT_EQ(leftovers(), before);

    // Ctrl-C once the container runs (its image and itself are there): both go,
    // and the report is written. In this test, so no other run's image counts.
    const auto interrupted =
        sandbox.run({"sim", "validate", project.path(), "-n", "100000000", "--log-file", "i.md"},
                    {.timeout_seconds = 120, .interrupt_when = [&] { return leftovers() >= before + 2; }});
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_THAT(interrupted.err, HasSubstr("Aborted!\n"));
    EXPECT_THAT(interrupted.err, testing::Not(HasSubstr("Could not")));
    EXPECT_THAT(files::read_file(sandbox.home() / "i.md"), HasSubstr("| Result | ⏹️ Interrupted |"));
    EXPECT_EQ(leftovers(), before);
}

TEST_F(SimValidateOnTheSimImage, ASimWhoseContainerEndsBeforeItServesShowsItsLastLines) {
    // It ends a moment after it starts, as a sim that fails to load does: podman 4.3 can refuse to start a
    // container whose process is already gone.
    const Project project(
        "[tool.tarvo]\nserve = [\"/bin/sh\", \"-c\", \"echo loading; echo 'Traceback: [bad]' >&2; "
        "sleep 1; exit 3\"]\n");
    const std::size_t before = leftovers();
    const auto r = sandbox.run({"sim", "validate", project.path(), "--log-file", "r.md"}, {.timeout_seconds = 120});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("its container exited with status 3; its last output:\nloading\nTraceback: [bad]\n"))
        << r.err;
    EXPECT_THAT(files::read_file(sandbox.home() / "r.md"), HasSubstr("loading\nTraceback: [bad]"));
    EXPECT_EQ(leftovers(), before);

    // Of a long line in its log, the end is shown. Of 96 KiB, not megabytes: on a
    // loaded machine the engine can take longer to send those than an ended
    // container's log is waited for.
    const Project long_line("[tool.tarvo]\nserve = ['/bin/sh', '-c', '''" + tarvo_test::long_line_output(15) +
                            "; sleep 1; exit 1''']\n");
    const auto shown = sandbox.run({"sim", "validate", long_line.path()}, {.timeout_seconds = 120});
    EXPECT_EQ(shown.status, 1);
    tarvo_test::expect_long_line_shown_bounded(shown.out + shown.err, "sim validate");
    EXPECT_EQ(leftovers(), before);
}

TEST(SimValidateDocker, ABaseImageThatCannotBePulledFailsTheRun) {
    TARVO_REQUIRE_ENGINE(engine);
    const tarvo_fakes::ImageRecordsLock image_records;
    const tarvo_test::ScopedEnv env{{"DOCKER_HOST", engine.docker_host}};
    tarvo_test::Sandbox sandbox;
    sandbox.set_env("DOCKER_HOST", engine.docker_host);
    sandbox.set_env("TARVO_SIM_BASE_IMAGE", engine.registry + "/tarvo/no-such-base:1");
    const Project project("[tool.tarvo]\nserve = [\"/bin/sim\"]\n");
    const auto r = sandbox.run({"sim", "validate", project.path()}, {.timeout_seconds = 120});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("❌  The container engine failed: docker pull " + engine.registry +
                                 "/tarvo/no-such-base:1 failed"));
}

}  // namespace
