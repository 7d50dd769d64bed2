/*
 * Serves one browser redirect on 127.0.0.1. The constructor binds a free port that the kernel
 * picks, and wait() accepts connections one at a time until a GET /callback carries the expected
 * state. Each connection has its head read, gets exactly one HTML answer and is closed at the end
 * of its loop pass. Every wait goes through readable(), which checks for Ctrl-C every 100 ms.
 */
#include "tarvo_api/auth/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "exits/interrupt.hpp"
#include "http/http.hpp"
#include "tarvo_api/auth/auth.hpp"

namespace tarvo_api::auth::loopback {
namespace {

using Clock = std::chrono::steady_clock;

// The size is checked before each append of up to 2048 bytes, so a head may exceed this limit by
// up to 2047 bytes.
constexpr std::size_t k_request_limit = std::size_t{16} * 1024;
constexpr auto k_slice = std::chrono::milliseconds(100);
// This deadline is per connection and separate from wait()'s timeout, so a connection accepted
// just before that timeout can hold wait() up to 5 s past it.
constexpr auto k_read_time = std::chrono::seconds(5);

// Form encoding: '+' is a blank, then percent-decoding.
std::string decode(std::string_view text) {
    // The '+' is replaced before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes
    // "a b+c".
    std::string plus_free(text);
    for (char& c : plus_free)
        if (c == '+') c = ' ';
    return http::decode(plus_free);
}

// Waits until `fd` is readable, in slices so that Ctrl-C is noticed; false at the deadline.
bool readable(int fd, Clock::time_point deadline) {
    for (;;) {
        exits::check_interrupt();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
        // Each poll waits at most one slice: with 250 ms left the polls last 100, 100 and 50 ms,
        // and a poll that times out loops back to the interrupt check.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, k_slice).count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    }
}

// The request head, or empty when the peer sends nothing usable in time.
std::string read_head(int fd) {
    std::string head;
    const auto deadline = Clock::now() + k_read_time;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < k_request_limit) {
        // An empty head fails the request-line checks in wait(), so a silent peer gets a 400.
        if (!readable(fd, deadline)) return {};
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed, and a negative value means a failed read; either way the
        // partial head read so far is still returned and parsed.
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

void reply(int fd, int status, std::string_view reason, std::string_view message) {
    const std::string body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tarvo</title></head><body><p>" +
                             std::string(message) + "</p></body></html>\n";
    const std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::string_view rest = text;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a browser that closed early into an EPIPE error instead of a SIGPIPE
        // that would end the process, and short sends continue from where they stopped.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// Empty pairs are skipped, a name without '=' gets an empty value, only the first '=' splits
// ("a=b=c" gives a = "b=c"), and emplace keeps the first value of a repeated name.
Params parse_query(std::string_view query) {
    Params params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        params.emplace(decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
    return params;
}

Listener::Listener() {
    m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_fd) throw std::system_error(errno, std::generic_category(), "cannot open the sign-in listener");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_fd.get(), 8) != 0 ||
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "cannot open the sign-in listener on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

std::string Listener::redirect_uri() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/callback"; }

Params Listener::wait(std::string_view state, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!readable(m_fd.get(), deadline)) {
            throw auth::AuthError("Timed out waiting for the sign-in in the browser. Run `tarvo login` again.",
                                  "timeout");
        }
        const int peer = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        const files::UniqueFd connection(peer);
        const std::string head = read_head(peer);
        // "GET /callback?code=...&state=... HTTP/1.1"
        const std::size_t line_end = head.find("\r\n");
        const std::string_view line = std::string_view(head).substr(0, line_end);
        // In "GET /callback?code=a&state=b HTTP/1.1" the first and last blanks bound the target;
        // "GET /x" has only one blank, so first == last and it gets a 400.
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first == std::string_view::npos || last <= first || line.substr(0, first) != "GET") {
            reply(peer, 400, "Bad Request", "This address only takes the sign-in of tarvo.");
            continue;
        }
        const std::string_view target = line.substr(first + 1, last - first - 1);
        const std::size_t question = target.find('?');
        // The path must match exactly: without a '?' the whole target is compared, so a bare
        // "/callback" passes here with no query and then fails the state check, while "/callback/"
        // gets a 404.
        if (target.substr(0, question) != "/callback") {
            reply(peer, 404, "Not Found", "Not found.");
            continue;
        }
        Params params =
            parse_query(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
        const auto given = params.find("state");
        if (given == params.end() || given->second != state) {
            reply(peer, 400, "Bad Request",
                  "This sign-in page is out of date. Use the address that <code>tarvo login</code> printed last.");
            continue;
        }
        // An error redirect is still returned, and the browser is told the sign-in did not
        // complete; the caller reads the error from the map.
        if (params.contains("error")) {
            reply(peer, 200, "OK", "Sign-in did not complete. You can close this tab and return to the terminal.");
        } else {
            reply(peer, 200, "OK", "You are signed in to Tarvo. You can close this tab and return to the terminal.");
        }
        return params;
    }
}

}  // namespace tarvo_api::auth::loopback
