/*
 * Brings the compute node's images in line with the registry or with what is already local.
 * ensure_images_current reads each reference's local digest on the calling thread, asks the
 * registry for every remote digest in parallel through WorkerPool, and hands the stale references
 * to pull_all. pull_all runs one pull per reference on the pool; each pull folds the engine's
 * streamed events into a PullProgress that feeds one progress row. All pulls share one atomic
 * `cancelled` flag, which the main thread sets when it sees Ctrl-C between polls. use_local_images
 * instead settles each reference on its repository's newest local image, retagging when needed.
 */
#include "tarvo_cli/compute/images.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "pytext/str.hpp"
#include "tarvo_core/containers/images.hpp"
#include "tarvo_core/containers/registry.hpp"
#include "term/progress.hpp"
#include "term/status.hpp"
#include "term/text.hpp"

namespace tarvo_cli::compute::images {
namespace {

namespace core_images = tarvo_core::containers::images;
namespace engine = tarvo_core::containers::docker_engine;
using Json = pytext::ordered_json;

// Runs work(0) … work(count - 1) on up to k_workers threads named prefix + a
// digit, taking the items in order. Each item's end (with the exception it
// threw, if any) is queued for next_done(); destruction waits for every item,
// queued ones included.
class WorkerPool {
public:
    // m_errors is sized to `count` up front so each worker writes only its own item's slot and
    // needs no lock for it.
    WorkerPool(std::string_view prefix, std::size_t count, std::function<void(std::size_t)> work)
        : m_work(std::move(work)), m_count(count), m_errors(count) {
        // With 3 items this starts 3 threads; with 20 items it starts 8, which share the items
        // through m_next. With 0 items no thread starts, and next_done() would only time out.
        const std::size_t threads = std::min<std::size_t>(count, k_workers);
        try {
            for (std::size_t n = 0; n < threads; ++n) {
                std::string name = std::string(prefix) + std::to_string(n);
                // `name` is captured by value because the loop's string is gone before the thread
                // reads it; substr(0, 15) keeps it within the 15 characters Linux accepts for a
                // thread name.
                m_threads.emplace_back([this, name] {
                    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
                    serve();
                });
            }
        } catch (...) {
            // No destructor runs for a half-made pool: the started workers finish the items.
            join();
            // The exception is rethrown only after join(), so no running thread is left pointing
            // at a pool whose members are being destroyed.
            throw;
        }
    }
    ~WorkerPool() { join(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The next item that ended, or nothing when none ended within `wait`.
    std::optional<std::size_t> next_done(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wakeups. Items come out in the order they ended,
        // not in index order.
        if (!m_wake.wait_for(lock, wait, [&] { return !m_done.empty(); })) return std::nullopt;
        const std::size_t item = m_done.front();
        m_done.pop_front();
        return item;
    }

    // The joinable() check makes a second call do nothing, so an explicit join() followed by the
    // destructor's join is harmless.
    void join() {
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) thread.join();
        }
    }

    // What item `n` threw, or null; once next_done() has given `n`.
    std::exception_ptr error(std::size_t n) const { return m_errors[n]; }

private:
    // Each worker claims the next index with fetch_add, so every item runs exactly once and items
    // start in increasing order. An exception is stored instead of leaving the thread, since an
    // exception escaping a std::thread ends the program.
    void serve() {
        for (;;) {
            const std::size_t item = m_next.fetch_add(1);
            if (item >= m_count) return;
            try {
                m_work(item);
            } catch (...) {
                m_errors[item] = std::current_exception();
            }
            std::lock_guard lock(m_mutex);
            m_done.push_back(item);
            m_wake.notify_all();
        }
    }

    std::function<void(std::size_t)> m_work;
    std::size_t m_count;
    std::atomic<std::size_t> m_next{0};
    std::vector<std::exception_ptr> m_errors;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::size_t> m_done;
    std::vector<std::thread> m_threads;
};

// How long pull_all waits for a finished item before checking for Ctrl-C again.
constexpr auto k_interrupt_poll = std::chrono::milliseconds(50);

// An RFC 3339 time as (seconds since the epoch, nanoseconds); engines write a
// fraction of any length, so the text alone does not order them.
std::optional<std::pair<long long, long>> instant(std::string_view text) {
    int year, month, day, hour, minute, second, consumed = 0;
    const std::string owned(text);
    // The format takes a four-digit year and two-digit fields, accepts 'T', 't' or a space between
    // the date and the time, and %n records how much was read. Anything other than exactly 19
    // characters for that part is rejected.
    if (std::sscanf(owned.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    long nanos = 0;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            // Only the first nine fraction digits count. ".5" gives 5 and is then padded to
            // 500000000 ns; ".1234567891" keeps 123456789 and skips the last digit.
            if (digits < 9) nanos = nanos * 10 + (rest.front() - '0'), ++digits;
            rest.remove_prefix(1);
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 9; ++digits) nanos *= 10;
    }
    // A "+02:00" suffix gives an offset of 7200, which is subtracted to reach UTC; "-05:30" gives
    // -19800, which ends up added. A text with no suffix at all is read as UTC.
    long offset = 0;
    if (rest == "Z" || rest == "z") {
        rest = {};
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        int oh = 0, om = 0;
        if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) return std::nullopt;
        offset = (rest[0] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
        rest = {};
    }
    // Any suffix other than Z or ±HH:MM, such as a bare "+0200", makes the time unreadable.
    if (!rest.empty()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so the local time zone of this machine has no effect on the
    // result.
    return std::pair<long long, long>{static_cast<long long>(::timegm(&tm)) - offset, nanos};
}

// An image's creation time; one without a readable time is older than any.
std::pair<long long, long> created(const Image& image) {
    // The lowest possible seconds value makes an image with no usable time sort after every dated
    // one in a newest-first order.
    constexpr std::pair<long long, long> k_unknown{std::numeric_limits<long long>::min(), 0};
    const auto found = image.attrs.find("Created");
    if (found == image.attrs.end() || !found->is_string()) return k_unknown;
    return instant(found->get_ref<const std::string&>()).value_or(k_unknown);
}

bool in_job_time_verified(std::string_view repository) {
    for (const std::string_view name : JOB_TIME_VERIFIED) {
        if (name == repository) return true;
    }
    return false;
}

// The row label of a pull: the part of split_ref's repository after its last slash, or the whole
// repository when it has no slash.
std::string short_name(std::string_view ref) {
    const std::string repository = core_images::split_ref(ref).first;
    const auto slash = repository.rfind('/');
    return slash == std::string::npos ? repository : repository.substr(slash + 1);
}

std::string pull_failure(std::string_view ref, const std::string& reason) {
    return "docker pull " + std::string(ref) + " failed: " + reason;
}

ImageSyncError pull_cancelled(std::string_view ref) {
    return ImageSyncError("docker pull " + std::string(ref) + " cancelled");
}

// An explicit JSON null counts as absent, the same as a missing key or a non-object, so callers
// make a single null check.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::uint64_t> byte_count(const Json& detail, const char* key) {
    const Json* value = member(detail, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer())
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, value->get<std::int64_t>()));
    return static_cast<std::uint64_t>(std::max(0.0, value->get<double>()));
}

// How a reference came to name a local image, and the line that says so.
struct Settled {
    std::string_view word;
    std::string line;
};

// The local images tagged under `repo` (another repository's tag on the same
// image does not count), newest first; of equal times the first listed stays first.
std::vector<Image> local_images_newest_first(const Client& client, std::string_view repo) {
    std::vector<std::pair<std::pair<long long, long>, Image>> dated;
    for (Image& image : client.list_images(repo)) {
        bool ours = false;
        // list_images(repo) can also return images that carry this repository's tag only alongside
        // others, so each image is kept only if one of its tags splits to exactly `repo`.
        for (const std::string& tag : image.tags) ours = ours || core_images::split_ref(tag).first == repo;
        if (ours) dated.emplace_back(created(image), std::move(image));
    }
    // The pairs (seconds, nanos) compare lexicographically. stable_sort keeps the engine's listing
    // order among equal times, and the comparison uses only the time and never the Image.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Image> images;
    for (auto& [time, image] : dated) images.push_back(std::move(image));
    return images;
}

// Makes `ref` name the newest local image of its repository; nothing when the repository has none.
// An image removed between the listing and its tag is passed over for the next newest of the same
// listing, so no answer of the engine can keep this going.
std::optional<Settled> settle_locally(const Client& client, const std::string& ref) {
    const auto [repository, tag] = core_images::split_ref(ref);
    // Only the newest image is normally considered. If it already carries `ref` nothing is tagged;
    // otherwise it is tagged as `ref`. The loop moves to an older image only when the tag call
    // reports the image gone, so it is bounded by the one listing.
    for (const Image& image : local_images_newest_first(client, repository)) {
        if (std::find(image.tags.begin(), image.tags.end(), ref) != image.tags.end())
            return Settled{LOCAL, "  " + ref + ": local"};
        std::string source;
        // `source` is only the first of the image's tags under this repository, named in the log
        // line.
        for (const std::string& other : image.tags) {
            if (core_images::split_ref(other).first == repository) {
                source = other;
                break;
            }
        }
        try {
            client.tag_image(image.id(), repository, tag);
        } catch (const engine::NotFound&) {
            continue;  // gone since it was listed
        }
        return Settled{RETAGGED, "  " + ref + ": local, retagged from " + source};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> default_refs(bool with_job_time_verified) {
    // Each reference is repository + ":" + the build's tag, in IMAGES() order.
    const std::string tag = core_images::get_tag();
    std::vector<std::string> refs;
    for (const std::string& repository : core_images::IMAGES()) {
        if (!with_job_time_verified && in_job_time_verified(repository)) continue;
        refs.push_back(repository + ":" + tag);
    }
    return refs;
}

std::optional<Image> local_image(const Client& client, std::string_view ref) {
    try {
        return client.inspect_image(ref);
    } catch (const engine::NotFound&) {
        return std::nullopt;
    }
}

std::optional<Image> newest_local_image(const Client& client, std::string_view repo) {
    std::vector<Image> images = local_images_newest_first(client, repo);
    if (images.empty()) return std::nullopt;
    return std::move(images.front());
}

bool PullProgress::feed(const Json& event) {
    const Json* id = member(event, "id");
    // Events without a non-empty id, such as overall status lines, are not about a layer and leave
    // the progress unchanged.
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()) return false;
    const std::string& layer = id->get_ref<const std::string&>();
    const Json* status_value = member(event, "status");
    const std::string status =
        status_value != nullptr && status_value->is_string() ? status_value->get<std::string>() : std::string();
    // "Pulling from" events carry an id but describe the pull as a whole, so they would otherwise
    // be counted as a layer.
    if (status.starts_with("Pulling from")) return false;

    static const Json k_empty = Json::object();
    const Json* detail_value = member(event, "progressDetail");
    const Json& detail = detail_value != nullptr && detail_value->is_object() ? *detail_value : k_empty;
    const auto current = byte_count(detail, "current");
    const auto total = byte_count(detail, "total");
    const bool sized = total && *total != 0;

    // Each status maps to how far its layer has got. Downloading 50 of 200 bytes gives 0.8 ×
    // 50/200 = 0.2; extracting 100 of 200 gives 0.8 + 0.2 × 0.5 = 0.9. Any other status, such as a
    // waiting layer, gives 0.0 but still registers the layer and so lowers the mean.
    double done = 0.0;
    if (status == "Already exists" || status == "Pull complete") {
        done = 1.0;
    } else if (status == "Verifying Checksum" || status == "Download complete") {
        done = DOWNLOAD_SHARE;
        // Once a download finishes, the fetched count is raised to the layer's full size, if a
        // Downloading event has recorded one, so the last partial count is not what is summed.
        if (const auto size = m_sizes.find(layer); size != m_sizes.end()) m_fetched[layer] = size->second;
    } else if (status == "Downloading" && sized) {
        // A total without a current counts as nothing fetched yet.
        const std::uint64_t now = current.value_or(0);
        done = DOWNLOAD_SHARE * static_cast<double>(now) / static_cast<double>(*total);
        m_sizes[layer] = *total;
        m_fetched[layer] = now;
    } else if (status == "Extracting" && sized) {
        done = DOWNLOAD_SHARE +
               (1 - DOWNLOAD_SHARE) * static_cast<double>(current.value_or(0)) / static_cast<double>(*total);
    }
    // operator[] inserts 0.0 the first time a layer is seen, which is how layers join the
    // denominator. Keeping the maximum stops a late or repeated event from moving a layer
    // backwards.
    double& stored = m_layers[layer];
    if (done > stored) stored = done;
    return true;
}

double PullProgress::fraction() const {
    if (m_layers.empty()) return 0.0;
    double sum = 0.0;
    for (const auto& [layer, value] : m_layers) sum += value;
    // For three layers at 1.0, 0.2 and 0.0 the result is 0.4.
    return sum / static_cast<double>(m_layers.size());
}

int PullProgress::layers_done() const {
    int done = 0;
    // A layer counts as done at 1.0, reached by "Already exists", "Pull complete" or extracting
    // all of its bytes.
    for (const auto& [layer, value] : m_layers) done += value >= 1.0 ? 1 : 0;
    return done;
}

std::uint64_t PullProgress::bytes_fetched() const {
    std::uint64_t sum = 0;
    // Only bytes seen downloading are summed, so layers that already existed add nothing.
    for (const auto& [layer, bytes] : m_fetched) sum += bytes;
    return sum;
}

PullProgress pull(const Client& client, std::string_view ref,
                  const std::function<void(const PullProgress&)>& on_progress, const std::atomic<bool>& cancelled) {
    const auto [repository, tag] = core_images::split_ref(ref);
    PullProgress progress;
    // A pull that has not started yet is not started once cancelled.
    if (cancelled.load() || exits::interrupt_requested()) throw pull_cancelled(ref);
    try {
        // The `cancelled` callback lets the client stop the stream while the engine sends nothing;
        // the event callback checks the flag again so a cancelled pull stops at the next event.
        client.pull(repository, tag, {.platform = std::string(PLATFORM), .cancelled = [&] { return cancelled.load(); }},
                    [&](const Json& event) {
                        if (cancelled.load()) throw pull_cancelled(ref);
                        // An "error" field in the stream ends the pull as a failure; a non-string
                        // error is shown as its JSON text.
                        if (const Json* error = member(event, "error"))
                            throw ImageSyncError(
                                pull_failure(ref, error->is_string() ? error->get<std::string>() : error->dump()));
                        if (progress.feed(event)) on_progress(progress);
                    });
    } catch (const engine::Cancelled&) {
        throw pull_cancelled(ref);
    } catch (const exits::Interrupted&) {
        // Ctrl-C seen by this worker's transfer before the caller set the flag.
        throw pull_cancelled(ref);
    } catch (const engine::APIError& e) {
        // After cancellation, the engine's abort can surface as an API or transport error, so it
        // is reported as a cancellation rather than a failure. Otherwise the engine error stays
        // nested in the ImageSyncError.
        if (cancelled.load()) throw pull_cancelled(ref);
        std::throw_with_nested(ImageSyncError(pull_failure(ref, e.explanation().empty() ? e.what() : e.explanation())));
    } catch (const engine::DockerException& e) {
        if (cancelled.load()) throw pull_cancelled(ref);
        std::throw_with_nested(ImageSyncError(pull_failure(ref, e.what())));
    }
    return progress;
}

std::string progress_detail(const PullProgress& progress) {
    char percent[16];
    // The percent is padded to four characters so rows line up from "0%" to "100%": 0.4 becomes "
    // 40%".
    std::snprintf(percent, sizeof percent, "%.0f%%", progress.fraction() * 100.0);
    std::string text = percent;
    if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
    return text + "  [dim]" + std::to_string(progress.layers_done()) + "/" + std::to_string(progress.layers().size()) +
           " layers · " + term::decimal_size(progress.bytes_fetched()) + "[/dim]";
}

std::string pulled_detail(std::uint64_t bytes_fetched, double seconds) {
    // The size is left out when nothing was fetched, for example when every layer already existed,
    // giving "pulled  in 3s".
    const std::string size = bytes_fetched != 0 ? term::decimal_size(bytes_fetched) + " " : std::string();
    char took[32];
    std::snprintf(took, sizeof took, "%.0f", seconds);
    return "[green]pulled[/green]  [dim]" + size + "in " + took + "s[/dim]";
}

void pull_all(const Client& client, const std::vector<std::string>& refs, const term::Console& console) {
    term::Progress progress(console,
                            {.bar_width = 30, .spinner_style = "cyan", .bar_style = "cyan", .finished_style = "green"});
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const std::string& ref : refs) {
        names.push_back(short_name(ref));
        width = std::max(width, names.back().size());
    }
    std::vector<std::size_t> rows;
    for (std::string& name : names) {
        // Names are padded to the widest one so the detail columns of all rows line up; rows are
        // added in the order of `refs`.
        name.resize(width, ' ');
        rows.push_back(progress.add_row({.description = term::escape(name), .detail = "[dim]waiting[/dim]"}));
    }

    std::atomic<bool> cancelled{false};
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    // Runs on a worker thread. An ImageSyncError marks the row failed and is collected under
    // failures_mutex; any other exception escapes into the pool and is rethrown by the loop below.
    const auto run = [&](std::size_t n) {
        const std::string& ref = refs[n];
        const auto started = std::chrono::steady_clock::now();
        const auto update = [&](const PullProgress& p) {
            progress.update(rows[n], {.completed = p.fraction(), .detail = progress_detail(p)});
        };
        std::uint64_t bytes = 0;
        try {
            bytes = pull(client, ref, update, cancelled).bytes_fetched();
        } catch (const ImageSyncError& e) {
            {
                std::lock_guard lock(failures_mutex);
                failures.emplace_back(e.what());
            }
            progress.update(rows[n], {.detail = "[red]failed[/red]", .icon = "[red]✗[/red]"});
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        progress.update(rows[n],
                        {.completed = 1.0, .detail = pulled_detail(bytes, took.count()), .icon = "[green]✓[/green]"});
    };

    progress.start();
    bool interrupted = false;
    {
        // The pool lives in this inner block so every worker has finished before progress.stop()
        // and before `failures` is read. It is declared after every local the workers use, so it
        // is destroyed before them.
        WorkerPool pool(k_pull_thread_prefix, refs.size(), run);
        // `ended` counts finished items, and Ctrl-C is checked at least every k_interrupt_poll.
        for (std::size_t ended = 0; ended < refs.size();) {
            if (exits::interrupt_requested()) {
                // The pool's end waits for every pull, each stopped by the flag.
                cancelled.store(true);
                interrupted = true;
                break;
            }
            const auto item = pool.next_done(k_interrupt_poll);
            if (!item) continue;
            ++ended;
            // Anything but a failed pull ends the wait at once; the pool still drains.
            if (const std::exception_ptr error = pool.error(*item)) std::rethrow_exception(error);
        }
    }
    progress.stop();
    // An interrupt wins over any collected failures.
    if (interrupted) throw exits::Interrupted{};
    // All failure messages are raised together, separated by "; ".
    if (!failures.empty()) throw ImageSyncError(pytext::join("; ", failures));
}

Outcome ensure_images_current(const std::optional<std::vector<std::string>>& refs, const EnsureOptions& options) {
    // The client and console fall back to instances owned by this call, kept in optionals that
    // outlive every use below.
    const std::vector<std::string> list = refs ? *refs : default_refs(true);
    std::optional<Client> own_client;
    if (options.client == nullptr) own_client.emplace(Client::from_env());
    const Client& client = options.client != nullptr ? *options.client : *own_client;
    std::optional<term::Console> own_console;
    if (options.console == nullptr) own_console.emplace();
    const term::Console& console = options.console != nullptr ? *options.console : *own_console;

    Outcome outcome;
    std::vector<std::optional<std::string>> local(list.size());
    std::vector<std::string> remote(list.size());
    {
        term::Status status(console, "Comparing with Docker Hub...");
        // Local digests are read one by one on the calling thread. Only the registry requests go
        // to the pool, each writing its own slot of `remote`.
        for (std::size_t n = 0; n < list.size(); ++n) {
            if (const auto image = local_image(client, list[n]))
                local[n] = core_images::repo_digest(image->attrs, list[n]);
        }
        WorkerPool pool(k_head_thread_prefix, list.size(), [&](std::size_t n) {
            remote[n] = tarvo_core::containers::registry::remote_image_digest(list[n]);
        });
        // join() first, so every request has ended before any error is read. The error rethrown is
        // the first one in list order, and it ends the call before anything is pulled.
        pool.join();
        for (std::size_t n = 0; n < list.size(); ++n) {
            if (const std::exception_ptr error = pool.error(n)) std::rethrow_exception(error);
        }
    }

    std::vector<std::string> stale;
    for (std::size_t n = 0; n < list.size(); ++n) {
        // Without a digest on either side nothing says the image is current.
        const bool current = local[n] && !local[n]->empty() && !remote[n].empty() && *local[n] == remote[n];
        if (!current) stale.push_back(list[n]);
        // Stale references are recorded as PULLED before the pull. If pull_all throws, this
        // outcome is never returned.
        outcome[list[n]] = std::string(current ? UP_TO_DATE : PULLED);
    }
    if (!stale.empty()) pull_all(client, stale, console);
    return outcome;
}

Outcome use_local_images(const std::optional<std::vector<std::string>>& refs, const LocalOptions& options) {
    const std::vector<std::string> list = refs ? *refs : default_refs(false);
    std::optional<Client> own_client;
    if (options.client == nullptr) own_client.emplace(Client::from_env());
    const Client& client = options.client != nullptr ? *options.client : *own_client;
    // The lambda returns in both branches only so that the custom log can replace standard output
    // entirely.
    const auto log = [&](const std::string& line) {
        if (options.log) return options.log(line);
        std::cout << line << std::endl;
    };

    Outcome outcome;
    std::vector<std::string> missing;
    // References are settled in list order, and each settled one is logged at once, so the missing
    // ones are reported only after the others are tagged.
    for (const std::string& ref : list) {
        const auto settled = settle_locally(client, ref);
        if (!settled) {
            missing.push_back(ref);
            continue;
        }
        outcome[ref] = std::string(settled->word);
        log(settled->line);
    }
    if (!missing.empty()) {
        throw ImageSyncError("--no-update: no local image for " + pytext::join(", ", missing) +
                             ". Build them (scripts/dev/build-images) or connect without --no-update to pull them.");
    }
    return outcome;
}

std::string summarize(const Outcome& outcome) {
    // Counts are listed in this fixed order, whatever the order of `outcome`, and zero counts are
    // left out. For {a: pulled, b: up to date, c: up to date} the result is "1 pulled, 2 up to
    // date".
    constexpr std::string_view k_words[] = {PULLED, RETAGGED, UP_TO_DATE, LOCAL};
    int counts[std::size(k_words)] = {};
    for (const auto& [ref, word] : outcome) {
        const auto found = std::find(std::begin(k_words), std::end(k_words), word);
        if (found == std::end(k_words)) throw std::invalid_argument("not an outcome word: '" + word + "'");
        ++counts[found - std::begin(k_words)];
    }
    std::vector<std::string> parts;
    for (std::size_t n = 0; n < std::size(k_words); ++n) {
        if (counts[n] != 0) parts.push_back(std::to_string(counts[n]) + " " + std::string(k_words[n]));
    }
    return pytext::join(", ", parts);
}

}  // namespace tarvo_cli::compute::images
