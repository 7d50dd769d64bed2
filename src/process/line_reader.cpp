#include "process/line_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "exits/interrupt.hpp"

namespace process {
namespace {

constexpr std::size_t k_read_size = 16384;
// How often a wait for the end looks for a stop request, which wakes no one.
constexpr auto k_stop_slice = std::chrono::milliseconds(50);

int make_wake_fd(int output_fd) {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    ::close(output_fd);
    throw std::system_error(error, std::generic_category(), "cannot make the output reader's wake-up");
}

}  // namespace

LineReader::LineReader(int fd, OnLine on_line) : m_fd(fd), m_wake(make_wake_fd(fd)), m_on_line(std::move(on_line)) {
    // The stop must never wait for a read: what is there is taken, nothing more.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { read_until_stopped(); });
}

LineReader::~LineReader() {
    finish(std::chrono::milliseconds(0));
    ::close(m_wake);
    ::close(m_fd);
}

void LineReader::finish(std::chrono::milliseconds patience) {
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::unique_lock lock(m_lock);
        while (!m_ended && !exits::interrupt_requested() && std::chrono::steady_clock::now() < deadline)
            m_ended_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + k_stop_slice));
    }
    const std::uint64_t stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &stop, sizeof stop);
    if (m_thread.joinable()) m_thread.join();
}

void LineReader::read_until_stopped() {
    char buffer[k_read_size];
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            take_what_is_there();
            break;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            take(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // every writer closed it, or it cannot be read any more
    }
    if (!m_pending.empty()) end_line({});
    {
        const std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_ended_changed.notify_all();
}

// What the pipe holds when the stop comes; a writer that goes on is not waited for.
void LineReader::take_what_is_there() {
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0) return;
    char buffer[k_read_size];
    for (std::size_t left = static_cast<std::size_t>(std::max(waiting, 0)); left > 0;) {
        const ssize_t n = ::read(m_fd, buffer, std::min(left, sizeof buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        take(buffer, static_cast<std::size_t>(n));
        left -= std::min(left, static_cast<std::size_t>(n));
    }
}

void LineReader::take(const char* data, std::size_t size) {
    // Only the bytes just read are searched: a long line costs time in proportion to it.
    std::string_view rest(data, size);
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1))
        end_line(rest.substr(0, nl));
    keep(rest);
}

void LineReader::keep(std::string_view piece) {
    m_pending.append(piece);
    // Cut seldom, at twice the size kept, so that dropping costs no more than reading.
    if (m_pending.size() <= 2 * k_line_kept) return;
    m_pending.erase(0, m_pending.size() - k_line_kept);
    m_pending_cut = true;
}

void LineReader::end_line(std::string_view last_piece) {
    Line line{last_piece};
    if (!m_pending.empty()) {
        keep(last_piece);
        line = {m_pending, m_pending_cut};
    }
    if (line.text.ends_with('\r')) line.text.remove_suffix(1);
    if (line.text.size() > k_line_kept) line = {line.text.substr(line.text.size() - k_line_kept), true};
    deliver(line);
    m_pending.clear();
    m_pending_cut = false;
}

void LineReader::deliver(const Line& line) {
    try {
        m_on_line(line);
    } catch (...) {
        // A failing callback must not end the program from the reader's thread.
    }
}

}  // namespace process
