#pragma once

// The compute node's container images, kept current before the node starts:
// each reference compared with its registry and every stale one pulled in
// parallel behind one progress row each, or (when the user asks not to
// update) pinned to the newest local image of its repository.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pytext/ordered_json.hpp"
#include "tarvo_core/containers/docker_engine.hpp"
#include "term/console.hpp"

namespace tarvo_cli::compute::images {

using Client = tarvo_core::containers::docker_engine::Client;
using Image = tarvo_core::containers::docker_engine::Image;

// The platform every pull asks for.
inline constexpr std::string_view PLATFORM = "linux/amd64";

// Outcome words, one per reference.
inline constexpr std::string_view UP_TO_DATE = "up to date";
inline constexpr std::string_view PULLED = "pulled";
inline constexpr std::string_view LOCAL = "local";
inline constexpr std::string_view RETAGGED = "retagged";

// Repositories the local-images mode leaves out unless they are asked for by
// name: their images are checked when a job runs, not when the node starts.
inline constexpr std::string_view JOB_TIME_VERIFIED[] = {"rizazere/ddm-base"};

// Worker threads. Linux keeps 15 characters of a thread's name, so the
// number that tells the workers apart goes after a prefix of 14.
inline constexpr std::string_view k_head_thread_prefix = "tarvo-img-head";
inline constexpr std::string_view k_pull_thread_prefix = "tarvo-img-pull";
inline constexpr int k_workers = 8;

// An image could not be brought up to date; the node must not start.
class ImageSyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reference -> outcome word, in the order the references were handled.
using Outcome = nlohmann::ordered_map<std::string, std::string>;

// The node images' references: every repository of IMAGES() with this
// build's tag, in order; without the JOB_TIME_VERIFIED ones unless asked.
std::vector<std::string> default_refs(bool with_job_time_verified);

// The local image carrying exactly `ref`, or nothing. Engine failures other
// than "no such image" come out as they are.
std::optional<Image> local_image(const Client& client, std::string_view ref);

// The most recently created local image tagged under `repo` (any tag), or
// nothing. Creation times are compared as instants; an image without one is
// older than any that has one, and of equal times the first listed wins.
std::optional<Image> newest_local_image(const Client& client, std::string_view repo);

// Folds the JSON events of one image pull into a single fraction, the mean
// over layers of how far each has got, downloading counting for the first
// DOWNLOAD_SHARE of a layer and extracting for the rest. The engine announces
// every layer in a burst before downloading any, so past that burst the
// fraction only moves forward. One instance per pull, on one thread.
class PullProgress {
public:
    static constexpr double DOWNLOAD_SHARE = 0.8;

    // Records one event; false when it isn't about a layer.
    bool feed(const pytext::ordered_json& event);

    double fraction() const;
    int layers_done() const;
    std::uint64_t bytes_fetched() const;

    // Layer id -> progress (0.0 to 1.0), total size, bytes fetched.
    const std::map<std::string, double>& layers() const { return m_layers; }
    const std::map<std::string, std::uint64_t>& sizes() const { return m_sizes; }
    const std::map<std::string, std::uint64_t>& fetched() const { return m_fetched; }

private:
    std::map<std::string, double> m_layers;
    std::map<std::string, std::uint64_t> m_sizes;
    std::map<std::string, std::uint64_t> m_fetched;
};

// One streamed pull of `ref` for PLATFORM. `on_progress` is called after
// every event that counts as layer progress. Throws ImageSyncError when the
// pull failed or was cancelled: `cancelled` (or Ctrl-C) is looked at before
// the pull starts and stops the stream even while the engine is silent.
PullProgress pull(const Client& client, std::string_view ref,
                  const std::function<void(const PullProgress&)>& on_progress, const std::atomic<bool>& cancelled);

// Pulls every reference at once (k_workers at a time) with one progress row
// each on `console`; every pull runs to its end, and the failures are then
// raised together as one ImageSyncError. Ctrl-C stops the pulls, waits for
// them, and ends with exits::Interrupted.
void pull_all(const Client& client, const std::vector<std::string>& refs, const term::Console& console);

// The progress row texts of a pull: while it runs, and once it is done.
std::string progress_detail(const PullProgress& progress);
std::string pulled_detail(std::uint64_t bytes_fetched, double seconds);

struct EnsureOptions {
    const Client* client = nullptr;          // one made from the environment when null
    const term::Console* console = nullptr;  // a new console when null
};

// Compares every reference (default_refs(true) when none are given) with its
// registry and pulls the stale ones: missing locally, without a digest on
// either side, or with another digest than the registry's. Outcome words are
// PULLED and UP_TO_DATE. RegistryError, ImageSyncError and engine errors come
// out as they are; nothing is pulled when the registry cannot be asked.
Outcome ensure_images_current(const std::optional<std::vector<std::string>>& refs = std::nullopt,
                              const EnsureOptions& options = {});

struct LocalOptions {
    const Client* client = nullptr;  // one made from the environment when null
    // Called with one line per reference that has a local image; standard
    // output when empty.
    std::function<void(const std::string&)> log = {};
};

// Makes every reference (default_refs(false) when none are given) name the
// newest local image of its repository, tagging it when it carries another
// tag. Outcome words are LOCAL and RETAGGED. Repositories with no local image
// at all are named together in one ImageSyncError after the others are done.
Outcome use_local_images(const std::optional<std::vector<std::string>>& refs = std::nullopt,
                         const LocalOptions& options = {});

// "1 pulled, 2 up to date": the count of each outcome word in a fixed order.
// Throws std::invalid_argument for a value that is no outcome word.
std::string summarize(const Outcome& outcome);

}  // namespace tarvo_cli::compute::images
