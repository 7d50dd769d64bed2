#pragma once

// The trainer: learns a linear policy for an orchestration by random search
// against its simulator, over the simulator protocol. Each cycle perturbs the
// best policy so far, runs one episode with it, keeps it when its episode
// earned more, logs one line and writes a checkpoint. The simulator is
// started for the training when the orchestration names a project (a child
// process) or an image (a container), and stopped by _close() or when the
// trainer goes; a simulator named by address is only connected to.
//
// The trainer's configuration (a JSON object; null takes every default):
//   active_working_directory  where checkpoint.json is written (".")
//   seed                      the random search's seed (drawn at random)
//   noise                     the spread of each perturbation (0.5)
//   max_episode_steps         steps after which an episode is cut (1000)
//   start_timeout             seconds a started simulator has to serve (60)

#include <filesystem>
#include <memory>

#include "exits/error_text.hpp"
#include "pytext/ordered_json.hpp"
#include "tarvo_core/orchestration/orchestration.hpp"

namespace tarvo_train::trainer {

using Json = pytext::ordered_json;
using tarvo_core::orchestration::Orchestration;

// The training cannot go on; the text says why, and may quote the
// simulator's output whole.
class TrainingError : public exits::TextError {
public:
    using TextError::TextError;
};

class Trainer {
public:
    // Keeps the configuration; it is read when training starts.
    explicit Trainer(Json config);
    ~Trainer();  // stops a simulator it started, as _close() does
    Trainer(const Trainer&) = delete;
    Trainer& operator=(const Trainer&) = delete;

    // Trains `orchestration` for `train_cycles` cycles (0: none) and gives it
    // the policy learned. Throws TrainingError, the simulator client's errors,
    // or exits::Interrupted on Ctrl-C.
    void _train(Orchestration& orchestration, long long train_cycles);

    // Stops the simulator the training started, if any. Throws when it could
    // not be stopped; a second call does nothing.
    void _close();

    struct RunningSim;

private:
    Json m_config;
    std::unique_ptr<RunningSim> m_sim;
};

}  // namespace tarvo_train::trainer
