/*
 * Trains one orchestration on this machine. `submit` checks that exactly one source is given and
 * builds a wrapper object. The wrapper is read from a wrapper file or built around a loaded
 * orchestration file. `_submit` then resolves the orchestration against the file's folder, builds
 * a `Trainer` from the "trainer" settings and trains for `_training_cycles`. `_train_then_close`
 * always closes the trainer. After a failed training, an error from the close is only logged, so
 * the training's error is the one that comes out.
 */
#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/json.hpp"
#include "tarvo_cli/cli/job/internal.hpp"
#include "tarvo_core/config/json_file.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/orchestration/orchestration.hpp"
#include "tarvo_train/trainer.hpp"

namespace tarvo_cli::cli::job_commands {
namespace {

using tarvo_core::orchestration::Orchestration;
using tarvo_train::trainer::Trainer;

// Closes after a failed training: an error of the close is logged.
void close_after_failure(const std::function<void()>& close) {
    // The close must get through after Ctrl-C; the request is put back after.
    const exits::InterruptSetAside set_aside;
    // `set_aside` is in place for the whole close and puts the pending interrupt back when it goes
    // out of scope.
    try {
        close();
    } catch (const std::exception& error) {
        tarvo_core::logging::logger::get_logger(k_logger_name)
            .error(std::string("Could not close the trainer: ") + error.what());
    } catch (...) {
        // A second Ctrl-C while closing: the first failure still ends the command.
    }
}

// A wrapper file holds the orchestration one level down; a bare orchestration
// or anything else is said to be no wrapper, with what one looks like.
void require_wrapper(const Json& wrapper, const std::string& path) {
    // The wrapper must be an object holding an object under "orchestration"; a bare orchestration
    // file is rejected with a pointer to the other flag.
    if (wrapper.is_object() && wrapper.contains("orchestration") && wrapper["orchestration"].is_object()) return;
    throw std::invalid_argument(path +
                                " is not an orchestration wrapper: --orchestration-json takes a JSON object with the "
                                "orchestration to train under \"orchestration\" and the trainer's settings under "
                                "\"trainer\"; give a bare orchestration file to --orchestration");
}

}  // namespace

void submit(const OptionalText& orchestration, const OptionalText& orchestration_json) {
    // Neither source given is an error, and so are both; the checks run before any file is read.
    if (!orchestration && !orchestration_json)
        throw exits::Failure{"Error: A orchestration must be provided (either as json or as a python file)"};
    if (orchestration && orchestration_json)
        throw exits::Failure{"Error: Only one orchestration can be submitted at one time."};
    // Relative paths inside either file are taken from that file's own folder.
    const std::string& file = orchestration_json ? *orchestration_json : *orchestration;
    // With an orchestration file, the wrapper has only "orchestration", so the trainer gets a null
    // value and the cycles fall back to the default.
    Json wrapper = Json::object();
    if (orchestration_json) {
        wrapper =
            tarvo_core::config::json_file::read(file, "--orchestration-json takes an orchestration wrapper JSON file");
        require_wrapper(wrapper, file);
    } else {
        // The file is loaded and serialized back to JSON, so both paths reach `_submit` in the
        // same shape.
        wrapper["orchestration"] = Orchestration::load(file).to_json();
    }
    // The parent folder of the file given is where relative project folders are resolved from.
    _submit(wrapper, std::filesystem::path(file).parent_path());
}

void _submit(const Json& config, const std::filesystem::path& base_folder) {
    if (!config.is_object())
        throw std::invalid_argument("An orchestration wrapper must be a JSON object, not " +
                                    pytext::json_dumps(config));
    // A missing "orchestration" reaches `from_json` as null.
    Orchestration orchestration = Orchestration::from_json(config.value("orchestration", Json()), base_folder);
    Trainer trainer(config.value("trainer", Json()));
    // The cycle count is computed inside the training callable, so an invalid count counts as a
    // failed training and the trainer is still closed.
    _train_then_close([&] { trainer._train(orchestration, _training_cycles(config)); }, [&] { trainer._close(); });
}

// The order is fixed: train, then close exactly once on both paths.
void _train_then_close(const std::function<void()>& train, const std::function<void()>& close) {
    try {
        train();
    } catch (...) {
        close_after_failure(close);
        // The training's exception is rethrown after the close attempt.
        throw;
    }
    // After a successful training, close is outside the try, so its errors propagate normally.
    close();
}

// Examples: no "trainer" or no count gives 100; 0 or "" also gives 100; 250 gives 250; 3.0 gives
// 3; 2.5, -5 or "ten" throws.
long long _training_cycles(const Json& config) {
    // A missing "trainer" counts as an empty object, but an explicit null is not an object and
    // throws.
    const Json trainer = config.value("trainer", Json::object());
    if (!trainer.is_object())
        throw std::invalid_argument("The wrapper's \"trainer\" must be a JSON object, not " +
                                    pytext::json_dumps(trainer));
    const Json cycles = trainer.value("training_cycles", Json());
    if (!pytext::truthy(cycles)) return k_default_cycles;
    // Unsigned counts up to `LLONG_MAX` are returned as they are; zero never gets here, because it
    // is not truthy.
    if (cycles.is_number_unsigned() && cycles.get<std::uint64_t>() <= static_cast<std::uint64_t>(LLONG_MAX))
        return static_cast<long long>(cycles.get<std::uint64_t>());
    if (cycles.is_number_integer() && cycles.get<long long>() >= 1) return cycles.get<long long>();
    // A float is accepted only when it is whole and between 1 and 1e15, so the conversion to `long
    // long` is exact.
    if (cycles.is_number_float()) {
        const double value = cycles.get<double>();
        if (value >= 1 && value <= 1e15 && std::floor(value) == value) return static_cast<long long>(value);
    }
    throw std::invalid_argument("\"training_cycles\" must be a whole number of at least 1, not " +
                                pytext::json_dumps(cycles));
}

}  // namespace tarvo_cli::cli::job_commands
