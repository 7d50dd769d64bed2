/*
 * Supports tests that stop a long read: makes a sparse 1 TiB file and, through StopWhileReading,
 * watches a folder from a background thread that requests an interrupt once something is written
 * there. The constructor bounds file sizes and ignores SIGXFSZ for the object's life. The
 * destructor wakes and joins the watcher before it restores both settings and clears the
 * interrupt, so no request can come after the clear. being_read finds whether some process has the
 * file open by reading the fd links under /proc.
 */
#include "support/huge_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "exits/interrupt.hpp"

namespace tarvo_test {
namespace {

namespace fs = std::filesystem;

constexpr off_t k_huge = off_t{1} << 40;  // 1 TiB: hours to read and compress
// Far more than a test writes before its stop lands, however loaded the machine.
constexpr rlim_t k_largest_written = rlim_t{8} << 30;
constexpr auto k_patience = std::chrono::seconds(60);

}  // namespace

bool written_into(const fs::path& folder) {
    std::error_code error;
    // Any error ends the walk and the answer is false.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it.depth() > 1) continue;
        if (it->is_regular_file(error) && it->file_size(error) > 0 && !error) return true;
    }
    return false;
}

bool being_read(const fs::path& file) {
    std::error_code error;
    // The canonical path is what the fd links name, so a relative or linked `file` still matches;
    // a missing file gives false.
    const fs::path wanted = fs::canonical(file, error);
    if (error) return false;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // Another user's process, or one that has just ended, cannot be looked into.
        std::error_code unreadable;
        for (fs::directory_iterator fd(process->path() / "fd", unreadable); !unreadable && fd != end;
             fd.increment(unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd->path(), gone) == wanted && !gone) return true;
        }
    }
    return false;
}

void make_huge_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path.string());
    // The descriptor is closed before the throw so a failed sizing leaks none.
    const bool sized = ::ftruncate(fd, k_huge) == 0;
    ::close(fd);
    if (!sized) throw std::runtime_error("cannot size " + path.string());
}

StopWhileReading::StopWhileReading(fs::path big_file, fs::path watched)
    : m_big_file(std::move(big_file)), m_watched(std::move(watched)) {
    make_huge_file(m_big_file);
    // A write past the limit then fails with EFBIG instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &m_too_big_before);
    ::getrlimit(RLIMIT_FSIZE, &m_file_size_before);
    const rlimit bounded{k_largest_written, m_file_size_before.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &bounded) != 0) throw std::runtime_error("cannot bound the size of files");
    // Started last, once the limits are in place, so the watcher cannot request an interrupt
    // before them.
    m_watcher = std::thread([this] { watch(); });
}

StopWhileReading::~StopWhileReading() {
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_over.notify_all();
    m_watcher.join();
    ::setrlimit(RLIMIT_FSIZE, &m_file_size_before);
    ::sigaction(SIGXFSZ, &m_too_big_before, nullptr);
    exits::clear_interrupt();
}

void StopWhileReading::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_done && !written_into(m_watched)) m_over.wait_for(lock, std::chrono::milliseconds(1));
    if (m_done) return;
    exits::request_interrupt();
    // When the object is still alive 60 seconds after the interrupt, the big file is cut to zero
    // bytes so a reader that kept going ends soon instead of reading for hours.
    if (!m_over.wait_for(lock, k_patience, [this] { return m_done; })) ::truncate(m_big_file.c_str(), 0);
}

}  // namespace tarvo_test
