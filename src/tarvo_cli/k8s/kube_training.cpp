/*
 * Runs a cluster training job: reads the training configuration, writes job_id and k8s_id into
 * target.kubernetes_job, and reports STARTING, STARTED and DONE to the job controller around the
 * training. The controller service gets its settings, then the job id, then its heartbeat thread,
 * before any status is sent. The configuration is normalized by the V1 shims and parsed into a
 * TrainerConfig, which gives the working folder, the cycle count and the meta ids. A failure
 * inside the guarded block is reported by report_failure and then raised again. Earlier failures,
 * such as a bad configuration or missing controller settings, propagate with no report.
 */
#include "tarvo_cli/k8s/kube_training.hpp"

#include <stdexcept>

#include "exits/error_text.hpp"
#include "exits/error_type.hpp"
#include "exits/exits.hpp"
#include "files/files.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"
#include "tarvo_api/controller/service.hpp"
#include "tarvo_cli/k8s/util.hpp"
#include "tarvo_core/config/json_file.hpp"
#include "tarvo_core/config/secrets.hpp"
#include "tarvo_core/config/trainer_config.hpp"
#include "tarvo_core/config/v1_shims.hpp"
#include "tarvo_core/settings.hpp"
#include "tarvo_train/trainer.hpp"

namespace tarvo_cli::k8s::kube_training {
namespace {

namespace controller = tarvo_api::controller::service;
using tarvo_api::controller::job_status_enum::JobStatusEnum;
using tarvo_core::config::trainer_config::TrainerConfig;

// Cycles trained when the configuration leaves them open.
constexpr long long k_default_cycles = 10;

// The configuration as its log lines show it: secrets hidden.
std::string shown(const Json& configuration) {
    // The log shows the redacted copy; `configuration` itself is left unchanged.
    return pytext::json_dumps(tarvo_core::config::secrets::redacted(configuration));
}

// Both the URL and the job token are required, and each missing one has its own message; the
// heartbeat period is the settings' heartbeat_seconds() as seconds.
controller::ControllerSettings controller_settings() {
    const std::optional<std::string> url = tarvo_core::settings::controller_url();
    if (!url) throw std::runtime_error("TARVO_CONTROLLER_URL is not set: the job controller cannot be reached");
    const std::optional<std::string> token = tarvo_core::settings::job_token();
    if (!token)
        throw std::runtime_error("No job token: set TARVO_JOB_TOKEN or mount it at TARVO_JOB_TOKEN_FILE (" +
                                 std::string(tarvo_core::settings::k_default_job_token_file) + ")");
    return {.url = *url,
            .token = *token,
            .heartbeat_period = std::chrono::seconds(tarvo_core::settings::heartbeat_seconds())};
}

// Reports a failed training: FAILED, then the unhealthy mark, then the
// error's lines. A failure of the reports is logged, never raised in its place.
void report_failure(controller::ControllerService& service, const std::exception& error) {
    // Each report is tried on its own, so a failed FAILED send still lets mark_unhealthy run.
    std::optional<std::string> report_error;
    try {
        service.send_status(JobStatusEnum::FAILED);
    } catch (const std::exception& e) {
        report_error = std::string("Could not report FAILED: ") + e.what();
    }
    try {
        service.mark_unhealthy();
    } catch (const std::exception& e) {
        // If both fail, the message is "Could not report FAILED: x; could not mark the job
        // unhealthy: y"; if only marking fails, it starts with "Could not report the failure".
        report_error =
            report_error.value_or("Could not report the failure") + "; could not mark the job unhealthy: " + e.what();
    }
    // The error lines are logged after both reports, whether or not they succeeded.
    logger().error("Exception during training process: " + exits::error_text(error));
    logger().error("Traceback: " + exits::error_type(error) + ": " + exits::error_text(error));
    if (report_error) logger().error(*report_error);
}

}  // namespace

tarvo_core::logging::logger::Logger logger() {
    return tarvo_core::logging::logger::get_logger("tarvo_cli.k8s.kube_training");
}

void train(const std::string& job_id, const std::string& k8s_id, const std::string& json_path, bool is_resume) {
    logger().info("Setting up V1 cluster for training - job_id=" + job_id + ", k8s_id=" + k8s_id);
    Json configuration =
        tarvo_core::config::json_file::read(json_path, "--json-path takes the training configuration JSON file");
    logger().info("Loaded training config: " + shown(configuration));

    // json_file::read accepts any JSON value, so the shape is checked here, after the first log
    // line.
    if (!configuration.is_object()) throw std::invalid_argument("The training configuration must be a JSON object");
    const Json target = configuration.value("target", Json::object());
    if (!target.is_object()) throw std::invalid_argument("The training configuration's \"target\" must be an object");
    // An absent or null kubernetes_job is rejected because the ids below are written inside it; a
    // non-object value makes set_nested_key throw std::invalid_argument.
    if (!target.contains("kubernetes_job") || target["kubernetes_job"].is_null())
        throw std::runtime_error("kubernetes training must use kubernetes_job target");
    util::set_nested_key(configuration, {"target", "kubernetes_job", "job_id"}, job_id);
    util::set_nested_key(configuration, {"target", "kubernetes_job", "k8s_id"}, k8s_id);

    controller::ControllerService service(controller_settings());
    service.set_job_id(job_id);
    service.start_heartbeat_thread();
    service.send_status(JobStatusEnum::STARTING);

    // Normalization runs after the ids are written, so the normalized configuration carries them;
    // a failure here comes after STARTING but is not reported as FAILED.
    configuration = tarvo_core::config::v1_shims::normalize_training_cm(configuration);
    logger().info("Normalized training config: " + shown(configuration));
    const TrainerConfig trainer_config = TrainerConfig::from(configuration);
    const std::string export_path = trainer_config.active_working_directory + "/agent.json";
    // For example, a configuration with no training_cycles trains 10 cycles.
    const long long cycles = trainer_config.trainer.training_cycles.value_or(k_default_cycles);

    try {
        // Building the orchestration is inside the guard, so a missing orchestration or an
        // unreadable resume file is reported as FAILED.
        Orchestration orchestration = orchestration_init(configuration, is_resume);
        service.send_status(JobStatusEnum::STARTED);
        {
            tarvo_train::trainer::Trainer trainer(configuration);
            trainer._train(orchestration, cycles);
        }
        logger().info("Exporting orchestration to '" + export_path + "'");
        orchestration.export_(export_path, trainer_config.meta.org_id, trainer_config.meta.project_id);
        logger().info(
            "Exported inference orchestration to Organization ID: " + pytext::json_str(trainer_config.meta.org_id) +
            ", Project ID: " + pytext::json_str(trainer_config.meta.project_id));
        service.send_status(JobStatusEnum::DONE);
    } catch (const std::exception& error) {
        report_failure(service, error);
        // The original exception is raised again unchanged after it has been reported.
        throw;
    }
}

// The "orchestration" entry must be non-null even when resuming, although a resume loads
// agent-input.json from the current working folder instead of the entry.
Orchestration orchestration_init(const Json& config, bool is_resume) {
    const Json entry = config.is_object() ? config.value("orchestration", Json()) : Json();
    if (entry.is_null())
        throw std::runtime_error(
            "The orchestration property is None, unable to start training as no orchestration is given.");
    if (is_resume) return Orchestration::load("agent-input.json");
    return Orchestration::from_json(entry);
}

}  // namespace tarvo_cli::k8s::kube_training
