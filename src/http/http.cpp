/*
 * Sends HTTP requests through libcurl, which is loaded on first use into a table of function
 * pointers. send builds an easy handle from a Request: its headers, then a file body, a multipart
 * form, an in-memory body or none. It also builds a Transfer record that the write, header and
 * progress callbacks share. The callbacks never let an exception cross libcurl; they store the
 * exception or a stop reason and return a value that aborts the transfer, which send turns into
 * the matching exception once easy_perform returns. File bodies are streamed by read_source, which
 * holds each file to the size it had at the start.
 */
#include "http/http.hpp"

// Calls go through pointers; the type-checking macros would hide them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "dynload/library.hpp"
#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "pytext/json.hpp"
#include "pytext/str.hpp"

namespace http {
namespace {

// Caps how much of an error reply is kept while streaming, so a failing stream still yields a
// message without unbounded memory.
constexpr std::size_t k_error_body_limit = 1 << 20;
// The upload buffer size asked of libcurl for file bodies and forms: 1 MiB.
constexpr long k_upload_piece = 1L << 20;

// libcurl and the many libraries it needs are loaded on the first request
// only: linked, they would cost every start-up (`tarvo --help` too) several
// milliseconds of dynamic loading.
struct Curl {
// The argument is a name, pasted into another and declared: no expression to put in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TARVO_CURL_FUNCTION(name) decltype(&::curl_##name) name = nullptr;
    // Each line declares a member named after a libcurl function and typed as a pointer to it. For
    // example, easy_init has the type decltype(&::curl_easy_init). Every member stays null until
    // lib() binds it.
    TARVO_CURL_FUNCTION(global_init)
    TARVO_CURL_FUNCTION(version)
    TARVO_CURL_FUNCTION(easy_init)
    TARVO_CURL_FUNCTION(easy_cleanup)
    TARVO_CURL_FUNCTION(easy_setopt)
    TARVO_CURL_FUNCTION(easy_perform)
    TARVO_CURL_FUNCTION(easy_getinfo)
    TARVO_CURL_FUNCTION(easy_strerror)
    TARVO_CURL_FUNCTION(slist_append)
    TARVO_CURL_FUNCTION(slist_free_all)
    TARVO_CURL_FUNCTION(mime_init)
    TARVO_CURL_FUNCTION(mime_addpart)
    TARVO_CURL_FUNCTION(mime_name)
    TARVO_CURL_FUNCTION(mime_data)
    TARVO_CURL_FUNCTION(mime_data_cb)
    TARVO_CURL_FUNCTION(mime_filename)
    TARVO_CURL_FUNCTION(mime_type)
    TARVO_CURL_FUNCTION(mime_free)
#undef TARVO_CURL_FUNCTION
};

const Curl& lib() {
    // A function-local static is initialised once, and safely across threads. If the initialiser
    // throws, the next call tries again.
    static const Curl loaded = [] {
        Curl curl;
        try {
            const dynload::Library library("libcurl.so.4", "libcurl", "libcurl4");
#define TARVO_CURL_BIND(name) library.bind(curl.name, "curl_" #name);
            TARVO_CURL_BIND(global_init)
            TARVO_CURL_BIND(version)
            TARVO_CURL_BIND(easy_init)
            TARVO_CURL_BIND(easy_cleanup)
            TARVO_CURL_BIND(easy_setopt)
            TARVO_CURL_BIND(easy_perform)
            TARVO_CURL_BIND(easy_getinfo)
            TARVO_CURL_BIND(easy_strerror)
            TARVO_CURL_BIND(slist_append)
            TARVO_CURL_BIND(slist_free_all)
            TARVO_CURL_BIND(mime_init)
            TARVO_CURL_BIND(mime_addpart)
            TARVO_CURL_BIND(mime_name)
            TARVO_CURL_BIND(mime_data)
            TARVO_CURL_BIND(mime_data_cb)
            TARVO_CURL_BIND(mime_filename)
            TARVO_CURL_BIND(mime_type)
            TARVO_CURL_BIND(mime_free)
#undef TARVO_CURL_BIND
        } catch (const dynload::LoadError& missing) {
            // Load failures become http::Error, so callers handle one exception type whether
            // libcurl is missing or a request fails.
            throw Error(missing.what());
        }
        // global_init runs only once, because it sits inside the once-only initialiser.
        if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("could not initialise libcurl");
        return curl;
    }();
    return loaded;
}

// A header line's name or value without the blanks around it and the line's end.
std::string_view header_part(std::string_view text) { return pytext::rstrip(pytext::lstrip(text, " \t"), " \t\r\n"); }

// Messages name the address without its query or password.
std::string shown_url(const std::string& url) { return redact(url.substr(0, url.find('?'))); }

// And the method with it.
std::string describe(const Request& request) {
    std::string url = shown_url(request.url);
    if (!request.unix_socket.empty()) url += " (socket " + request.unix_socket + ")";
    return request.method + " " + url;
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t k_mib = std::size_t{1} << 20;
    // Whole mebibytes read as MiB, and anything else in bytes. For example, 2097152 gives "2 MiB"
    // and 1500000 gives "1500000 bytes".
    if (bytes >= k_mib && bytes % k_mib == 0) return std::to_string(bytes / k_mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds duration) {
    // For example, 30000 ms reads "30 s" and 1500 ms reads "1500 ms".
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

BeyondLimits too_large(const Request& request, std::string_view what) {
    return BeyondLimits("The reply to " + describe(request),
                        std::string(what) + " larger than " + size_text(request.max_body));
}

// Loopback must never go through a proxy; the user's own exceptions still hold.
std::string no_proxy_list() {
    // The first of no_proxy or NO_PROXY that is set and not empty is kept, with the loopback names
    // appended after it.
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(value) + "," + list;
    }
    return list;
}

// Holds the state of one send that the three callbacks share; they reach it through libcurl's
// user-data pointers.
struct Transfer {
    CURL* curl = nullptr;
    const Request* request = nullptr;
    Response* response = nullptr;
    bool decided = false;  // whether the body goes to the caller
    bool to_caller = false;
    // The bytes of a line not yet ended by a newline, carried from one write callback to the next.
    std::string partial_line;
    // Bytes moved either way when last seen, and when that count last changed.
    curl_off_t moved = 0;
    std::chrono::steady_clock::time_point last_movement = std::chrono::steady_clock::now();
    // Records why a callback aborted the transfer; send reads it after easy_perform to choose the
    // exception.
    enum class Stop { none, interrupt, cancel, too_large, stalled } stop = Stop::none;
    std::optional<std::chrono::steady_clock::time_point> stop_requested;  // first seen, for the grace
    // Holds an exception thrown by a caller's callback. It is stored instead of thrown, so it
    // never unwinds through libcurl, and send rethrows it.
    std::exception_ptr error;

    bool streaming() const { return request->on_body || request->on_line; }

    // Hands data to the caller's sink or line handler; false stops the transfer.
    bool deliver(std::string_view data) {
        // Splits the data into lines. For example, "ab\r\ncd" hands "ab" to on_line with the
        // carriage return dropped, and keeps "cd" in partial_line for the next piece.
        if (request->on_body) return request->on_body(data);
        const auto take = [&](std::string_view piece) {
            partial_line.append(piece);
            // This limits one line, not the whole body, to max_body. It throws, and on_write
            // catches the exception into error.
            if (partial_line.size() > request->max_body) throw too_large(*request, "has a line");
        };
        std::size_t start = 0;
        for (std::size_t nl = data.find('\n'); nl != std::string_view::npos; nl = data.find('\n', start)) {
            take(data.substr(start, nl - start));
            start = nl + 1;
            if (!partial_line.empty() && partial_line.back() == '\r') partial_line.pop_back();
            const bool go_on = request->on_line(partial_line);
            partial_line.clear();
            if (!go_on) return false;
        }
        take(data.substr(start));
        return true;
    }

    // The last line may have no newline, so send hands it over after the transfer. This happens
    // only when the body went to the caller, so an error reply's text never reaches on_line.
    bool flush_line() {
        if (!request->on_line || !to_caller || partial_line.empty()) return true;
        if (partial_line.back() == '\r') partial_line.pop_back();
        return request->on_line(partial_line);
    }
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The status is known by the first body byte, so the choice is made once. Only a 2xx reply to
    // a streaming request goes to the caller; any other reply is collected as text.
    if (!t.decided) {
        long status = 0;
        lib().easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        t.to_caller = t.streaming() && status >= 200 && status < 300;
        t.decided = true;
    }
    if (!t.to_caller) {
        if (t.streaming()) {
            // Only kept for the error message.
            if (t.response->body.size() < k_error_body_limit) t.response->body.append(data, length);
            return length;
        }
        // The room left is max_body minus what is already held, clamped at zero so the subtraction
        // cannot wrap. For example, with max_body 10 and 8 bytes held, a 3-byte piece stops the
        // transfer, because returning 0 makes libcurl abort.
        if (length > t.request->max_body - std::min(t.response->body.size(), t.request->max_body)) {
            t.stop = Transfer::Stop::too_large;
            return 0;
        }
        t.response->body.append(data, length);
        return length;
    }
    try {
        // A false from the caller's handler cancels the transfer. An exception is kept for send,
        // so it never crosses libcurl.
        if (!t.deliver(std::string_view(data, length))) {
            t.stop = Transfer::Stop::cancel;
            return 0;
        }
    } catch (...) {
        t.error = std::current_exception();
        return 0;
    }
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Each status line clears the headers, so only the final reply's headers remain. Lines without
    // a colon, such as the blank line at the end, are skipped.
    if (line.starts_with("HTTP/")) {
        t.response->headers.clear();  // a new reply (after 100 Continue, say)
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Names are stored in lower case, so Response::header can match them case-insensitively.
        t.response->headers.emplace_back(pytext::ascii_lower(header_part(line.substr(0, colon))),
                                         std::string(header_part(line.substr(colon + 1))));
    }
    return length;
}

// A stall is measured from the last byte that moved either way, so a long
// transfer that keeps moving never runs into it.
bool stalled(Transfer& t, curl_off_t moved) {
    const auto now = std::chrono::steady_clock::now();
    // Any change in the combined byte count resets the stall clock. A stall_timeout of zero never
    // stalls.
    if (moved != t.moved) {
        t.moved = moved;
        t.last_movement = now;
        return false;
    }
    return t.request->stall_timeout.count() > 0 && now - t.last_movement >= t.request->stall_timeout;
}

TransferProgress progress_of(CURL* curl, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    curl_off_t send_rate = 0, receive_rate = 0;
    lib().easy_getinfo(curl, CURLINFO_SPEED_UPLOAD_T, &send_rate);
    lib().easy_getinfo(curl, CURLINFO_SPEED_DOWNLOAD_T, &receive_rate);
    // Negative counts are clamped to zero before the conversion to unsigned.
    const auto count = [](curl_off_t n) { return static_cast<std::uint64_t>(std::max<curl_off_t>(n, 0)); };
    return {.sent = count(ulnow),
            .to_send = count(ultotal),
            .send_rate = static_cast<double>(send_rate),
            .received = count(dlnow),
            .to_receive = count(dltotal),
            .receive_rate = static_cast<double>(receive_rate)};
}

// A stop requested ends the transfer at once, or once the request's grace after it is over.
bool stop_due(Transfer& t) {
    // With a grace, the first call that sees the stop request records the time, and the transfer
    // goes on until the grace has passed. For example, a 2 s grace lets a transfer finish if it
    // ends within 2 s of the request.
    if (!exits::interrupt_requested()) return false;
    if (t.request->stop_grace.count() <= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!t.stop_requested) t.stop_requested = now;
    return now - *t.stop_requested >= t.request->stop_grace;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    // The checks run in order: an interrupt wins over a stall, and a stall wins over the caller's
    // progress and cancel callbacks. Any non-zero return aborts easy_perform.
    if (stop_due(t)) {
        t.stop = Transfer::Stop::interrupt;
        return 1;
    }
    // Download and upload counts are summed, so movement in either direction keeps the transfer
    // alive.
    if (stalled(t, dlnow + ulnow)) {
        t.stop = Transfer::Stop::stalled;
        return 1;
    }
    if (t.request->on_progress) {
        try {
            t.request->on_progress(progress_of(t.curl, dltotal, dlnow, ultotal, ulnow));
        } catch (...) {
            t.error = std::current_exception();
            return 1;
        }
    }
    if (t.request->cancelled) {
        try {
            if (t.request->cancelled()) {
                t.stop = Transfer::Stop::cancel;
                return 1;
            }
        } catch (...) {
            t.error = std::current_exception();
            return 1;
        }
    }
    return 0;
}

struct CurlDeleter {
    // Each overload frees one kind of libcurl object with its matching function, so one deleter
    // type serves all three unique_ptrs.
    void operator()(CURL* curl) const { lib().easy_cleanup(curl); }
    void operator()(curl_slist* list) const { lib().slist_free_all(list); }
    void operator()(curl_mime* mime) const { lib().mime_free(mime); }
};

void check_header(const std::string& name, const std::string& value) {
    // A CR or LF would end the header line early and start another, and a colon in the name would
    // move where the value begins.
    const auto bad = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string::npos) {
        throw std::invalid_argument("invalid HTTP header " + name);
    }
}

bool has_authorization(const Request& request) {
    for (const auto& [name, value] : request.headers)
        if (pytext::ascii_lower(name) == "authorization") return true;
    return false;
}

// Every easy_setopt result goes through here, so an option this libcurl rejects stops the request
// before anything is sent.
void set(CURLcode code) {
    if (code != CURLE_OK) throw Error(std::string("libcurl option refused: ") + lib().easy_strerror(code));
}

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A file part, read through our own callback: its size is fixed when the request begins, and
// the file must still hold exactly that many bytes as they go out.
struct FileSource {
    const FormFile* file = nullptr;
    files::UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;             // of the next piece
    std::exception_ptr* error = nullptr;  // the transfer's

    [[noreturn]] void changed(const std::string& how) const {
        throw SourceChanged(file->path.string() + " " + how + " while it was sent (" + std::to_string(size) +
                            " bytes when the request began)");
    }
};

// The file must be there before anything is sent, so the caller gets the file
// system's own error rather than a half-sent request.
std::unique_ptr<FileSource> open_source(const FormFile& file, std::exception_ptr* error) {
    auto source = std::make_unique<FileSource>();
    source->file = &file;
    source->error = error;
    // Non-blocking, so a FIFO does not wait for a writer before it is refused.
    source->fd.reset(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source->fd) {
        throw std::filesystem::filesystem_error("cannot read", file.path,
                                                std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    // Only a regular file has a fixed size that can be announced before sending; anything else is
    // refused.
    if (::fstat(source->fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw std::filesystem::filesystem_error("not a file", file.path,
                                                std::make_error_code(std::errc::invalid_argument));
    }
    // The request announces this size, and read_source holds the file to it.
    source->size = static_cast<std::uint64_t>(info.st_size);
    // When the caller gave a stamp, the file's current stamp must match it before anything is
    // sent.
    if (file.unchanged_since && files::stamp_of(source->fd.get(), file.path) != *file.unchanged_since)
        source->changed("changed");
    // Nothing will be read from an empty file: its one (empty) piece is seen now.
    if (source->size == 0 && file.watch) file.watch(0, {}, true);
    return source;
}

std::size_t read_source(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& source = *static_cast<FileSource*>(user);
    try {
        exits::check_interrupt();
        // Each call fills at most the buffer and never reads past the recorded size. For example,
        // with size 3000, offset 2048 and a 16384-byte buffer, it reads 952 bytes.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, source.size - source.offset));
        std::size_t got = 0;
        while (got < want) {
            // pread at an explicit offset lets seek_source rewind by changing offset alone.
            const ssize_t n =
                ::pread(source.fd.get(), buffer + got, want - got, static_cast<off_t>(source.offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                throw std::filesystem::filesystem_error("cannot read", source.file->path,
                                                        std::error_code(errno, std::generic_category()));
            }
            // End of file before the recorded size means the file was truncated while it was sent.
            if (n == 0) source.changed("became shorter");
            got += static_cast<std::size_t>(n);
        }
        // After the last piece, one byte past the recorded size is probed; a successful read means
        // the file grew. The stamp is checked again as well.
        const bool last = source.offset + got == source.size;
        if (last) {
            char extra = 0;
            if (::pread(source.fd.get(), &extra, 1, static_cast<off_t>(source.size)) > 0) source.changed("grew");
            if (source.file->unchanged_since &&
                files::stamp_of(source.fd.get(), source.file->path) != *source.file->unchanged_since)
                source.changed("changed");
        }
        // watch sees each piece with its offset and a flag that marks the last one.
        if (source.file->watch) source.file->watch(source.offset, std::string_view(buffer, got), last);
        source.offset += got;
        return got;
    } catch (...) {
        *source.error = std::current_exception();
        // Abort makes libcurl stop, and send then rethrows the stored exception.
        return CURL_READFUNC_ABORT;
    }
}

// libcurl rewinds a body it must send again (a reused connection that had closed).
int seek_source(void* user, curl_off_t offset, int origin) {
    auto& source = *static_cast<FileSource*>(user);
    // Only absolute seeks within the file are accepted; any other makes libcurl fail the rewind.
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > source.size) return CURL_SEEKFUNC_FAIL;
    source.offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

curl_mime* build_form(CURL* curl, const Multipart& form, std::vector<std::unique_ptr<FileSource>>& sources,
                      std::exception_ptr* error) {
    // All files are opened before the form exists, so a missing file fails before any part is
    // built.
    for (const FormFile& file : form.files) sources.push_back(open_source(file, error));
    curl_mime* mime = lib().mime_init(curl);
    if (mime == nullptr) throw Error("out of memory building a form");
    for (const FormField& field : form.fields) {
        curl_mimepart* part = lib().mime_addpart(mime);
        lib().mime_name(part, field.name.c_str());
        lib().mime_data(part, field.value.data(), field.value.size());
    }
    for (const auto& source : sources) {
        const FormFile& file = *source->file;
        curl_mimepart* part = lib().mime_addpart(mime);
        lib().mime_name(part, file.name.c_str());
        // Read as it is sent, so memory stays flat for any size.
        lib().mime_data_cb(part, static_cast<curl_off_t>(source->size), read_source, seek_source, nullptr,
                           source.get());
        // The part's filename defaults to the last component of the path.
        const std::string filename = file.filename.empty() ? file.path.filename().string() : file.filename;
        lib().mime_filename(part, filename.c_str());
        if (!file.content_type.empty()) lib().mime_type(part, file.content_type.c_str());
    }
    return mime;
}

// Failing to connect or resolve a name, and timing out, get their own kinds; every other libcurl
// error is other.
TransportError::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransportError::Kind::connect_failed;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportError::Kind::timed_out;
        default:
            return TransportError::Kind::other;
    }
}

}  // namespace

void Request::set_json(const Json& value) {
    body = dump_json(value);
    headers.emplace_back("Content-Type", "application/json");
}

void Request::set_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields) {
    // with_query on an empty URL yields "?a=1&b=2"; dropping the first character leaves the body
    // "a=1&b=2". No fields give "".
    body = with_query("", fields).substr(fields.empty() ? 0 : 1);
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
}

std::optional<std::string> Response::header(std::string_view name) const {
    // Stored names are already in lower case, so lowering the wanted name makes the lookup
    // case-insensitive. The first match wins.
    const std::string wanted = pytext::ascii_lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return std::nullopt;
}

Json Response::json() const {
    const std::string reply = shown_url(url) + " (status " + std::to_string(status) + ")";
    try {
        return pytext::json_loads(body);
    } catch (const Json::parse_error&) {
        throw InvalidJson("the reply of " + reply + " is not JSON");
    } catch (const pytext::JsonLimitError& error) {
        throw BeyondLimits("The reply of " + reply, error.what());
    }
}

// Only the listed statuses have a phrase; any other status yields an empty view, which body_detail
// leaves out.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 425:
            return "Too Early";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 507:
            return "Insufficient Storage";
        default:
            return {};
    }
}

std::string Response::body_detail() const {
    std::string type = header("content-type").value_or("");
    // The type is lowered, so "Text/HTML" matches the html check.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    // A page of markup says nothing to a terminal: proxies and servers answer errors with one.
    const bool page = start == std::string::npos || body[start] == '<' || type.find("html") != std::string::npos ||
                      type.find("xml") != std::string::npos;
    if (!page) return body;
    const std::string_view reason = reason_phrase(status);
    // For example, a 502 proxy page becomes "502 Bad Gateway", and an empty body with status 418
    // becomes just "418".
    return std::to_string(status) + (reason.empty() ? "" : " " + std::string(reason));
}

void Response::raise_for_status() const {
    // Any status under 400 passes, including informational replies and redirects that were not
    // followed.
    if (status >= 400) throw StatusError(status, url, body);
}

// The message shows the address without its query and with any password hidden. The body is kept
// whole for callers.
StatusError::StatusError(long status, const std::string& url, std::string body)
    : Error("status " + std::to_string(status) + " from " + shown_url(url)),
      m_status(status),
      m_body(std::move(body)) {}

Response send(const Request& request) {
    exits::check_interrupt();
    // These checks run before libcurl is loaded or a handle is made, so a misuse costs nothing.
    if (request.on_body && request.on_line) throw std::invalid_argument("on_body and on_line exclude each other");
    // The Authorization header is found by name in any case. Following redirects together with it
    // is refused outright.
    if (request.follow_redirects && has_authorization(request)) {
        throw std::invalid_argument("redirects are never followed with credentials");
    }

    std::unique_ptr<CURL, CurlDeleter> handle(lib().easy_init());
    if (!handle) throw Error("could not start an HTTP request");
    CURL* curl = handle.get();

    Response response;
    response.url = request.url;
    // transfer lives in this frame and is reached from every callback through the data pointers
    // set below, so it outlives easy_perform.
    Transfer transfer{.curl = curl, .request = &request, .response = &response};
    // libcurl writes a detailed message here when a request fails. send prefers it to
    // easy_strerror's generic text.
    char error_text[CURL_ERROR_SIZE] = {};

    set(lib().easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
    set(lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));  // threads: no SIGALRM for name look-ups
    set(lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
    const std::string no_proxy = no_proxy_list();
    // A Unix socket request sets an empty proxy, which turns proxies off entirely; otherwise only
    // the loopback names and the user's exceptions bypass them.
    if (request.unix_socket.empty()) {
        set(lib().easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str()));
    } else {
        set(lib().easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, request.unix_socket.c_str()));
        set(lib().easy_setopt(curl, CURLOPT_PROXY, ""));
    }
    // Follows at most 10 redirects, and only to http or https.
    if (request.follow_redirects) {
        set(lib().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
        set(lib().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L));
        set(lib().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    }
    // A timeout of zero or less leaves libcurl's default in place.
    if (request.timeout.count() > 0) set(lib().easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout.count())));
    if (request.connect_timeout.count() > 0) {
        set(lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count())));
    }

    std::unique_ptr<curl_slist, CurlDeleter> header_list;
    // slist_append returns a new head, or null on failure. The old pointer is released and the new
    // head adopted, so the list is freed exactly once even if a later append throws.
    const auto append = [&](const std::string& line) {
        curl_slist* appended = lib().slist_append(header_list.get(), line.c_str());
        if (appended == nullptr) throw Error("out of memory building headers");
        (void)header_list.release();
        header_list.reset(appended);
    };
    // Without this libcurl waits for "100 Continue" before large bodies.
    append("Expect:");
    bool content_type = false;
    for (const auto& [name, value] : request.headers) {
        check_header(name, value);
        content_type = content_type || pytext::ascii_lower(name) == "content-type";
        // An empty value is written as "Name;", which libcurl sends as a header with no value;
        // "Name:" would remove the header instead.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl would otherwise label an empty body as a form.
    if (!content_type && request.body.empty() && request.body_file.empty() && !request.form) append("Content-Type:");
    set(lib().easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get()));

    std::vector<std::unique_ptr<FileSource>> sources;  // outlive the form that reads them
    std::unique_ptr<curl_mime, CurlDeleter> mime;
    // body_file is declared outside the branches because its FileSource points at it and must stay
    // valid until easy_perform returns.
    const FormFile body_file{.name = {}, .path = request.body_file};
    // HEAD asks for no body. Otherwise the first present of body_file, form and in-memory body is
    // sent, and the others are ignored.
    if (request.method == "HEAD") {
        set(lib().easy_setopt(curl, CURLOPT_NOBODY, 1L));
    } else if (!request.body_file.empty()) {
        sources.push_back(open_source(body_file, &transfer.error));
        FileSource* source = sources.back().get();
        set(lib().easy_setopt(curl, CURLOPT_POST, 1L));
        set(lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(source->size)));
        set(lib().easy_setopt(curl, CURLOPT_READFUNCTION, read_source));
        set(lib().easy_setopt(curl, CURLOPT_READDATA, source));
        set(lib().easy_setopt(curl, CURLOPT_SEEKFUNCTION, seek_source));
        set(lib().easy_setopt(curl, CURLOPT_SEEKDATA, source));
        set(lib().easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, k_upload_piece));
        // CUSTOMREQUEST changes only the method word, keeping the POST body handling, for example
        // for PUT.
        if (request.method != "POST") set(lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    } else if (request.form) {
        mime.reset(build_form(curl, *request.form, sources, &transfer.error));
        // Large pieces: a file goes out at the speed it is read.
        if (!sources.empty()) set(lib().easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, k_upload_piece));
        set(lib().easy_setopt(curl, CURLOPT_MIMEPOST, mime.get()));
        if (request.method != "POST") set(lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    } else if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
               request.method == "PATCH") {
        set(lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size())));
        set(lib().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data()));
        if (request.method != "POST") set(lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    } else if (request.method != "GET") {
        set(lib().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }

    set(lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write));
    set(lib().easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    set(lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header));
    set(lib().easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    set(lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    set(lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress));
    set(lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer));

    // Stored exceptions are checked first, then stop reasons, then libcurl's own code, because a
    // callback that aborts also makes easy_perform fail.
    const CURLcode code = lib().easy_perform(curl);
    if (transfer.error) std::rethrow_exception(transfer.error);
    if (transfer.stop == Transfer::Stop::interrupt) throw exits::Interrupted{};
    if (transfer.stop == Transfer::Stop::cancel) throw Cancelled(describe(request) + ": cancelled");
    if (transfer.stop == Transfer::Stop::too_large) throw too_large(request, "is");
    // For example, a stall_timeout of 30000 ms reads "no data moved for 30 s".
    if (transfer.stop == Transfer::Stop::stalled) {
        throw TransportError(TransportError::Kind::timed_out, describe(request) + ": timed out, no data moved for " +
                                                                  duration_text(request.stall_timeout));
    }
    if (code != CURLE_OK) {
        const std::string reason = error_text[0] != '\0' ? error_text : lib().easy_strerror(code);
        throw TransportError(kind_of(code), describe(request) + ": " + reason);
    }
    // The status is read only after a successful transfer. Any last line without a newline is then
    // delivered.
    lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (!transfer.flush_line()) throw Cancelled(describe(request) + ": cancelled");
    return response;
}

Response download(Request request, const std::filesystem::path& dest, std::filesystem::perms permissions) {
    // Made only once the reply is a success: a refusal touches no file or folder.
    std::optional<files::PendingFile> pending;
    // on_line is cleared and on_body replaced, so the whole body goes to the pending file.
    // on_write streams only 2xx replies, so an error reply never creates the file.
    request.on_line = nullptr;
    request.on_body = [&](std::string_view chunk) {
        if (!pending) pending.emplace(dest, permissions);
        pending->write(chunk);
        return true;
    };
    Response response = send(request);
    // A reply that is not ok is returned as it is, and no file is committed.
    if (!response.ok()) return response;
    if (!pending) pending.emplace(dest, permissions);  // an empty body
    pending->commit();
    return response;
}

// Produces compact output that is not escaped to ASCII; invalid UTF-8 is replaced instead of
// throwing.
std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string encode(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    // "." and ".." as they stand would be resolved away by the URL parser and
    // address the parent of the intended resource.
    const bool dots_only = text == "." || text == "..";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // For example, "a b" gives "a%20b", and ".." gives "%2E%2E".
        if (is_unreserved(c) && !dots_only) {
            out += c;
        } else {
            out += '%';
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xF];
        }
    }
    return out;
}

std::string decode(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' must be followed by two hex digits; a stray '%' stays literal. For example, "%41"
        // gives "A" and "100%" stays "100%".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& params) {
    // Appends with '&' when the URL already has a query. For example, "/x?a=1" with b=2 gives
    // "/x?a=1&b=2".
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : params) {
        url += separator;
        url += encode(name) + "=" + encode(value);
        separator = '&';
    }
    return url;
}

std::string library_version() { return lib().version(); }

std::string redact(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t host_start = scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", host_start), url.size());
    // Searches backwards for the last '@' within the authority, so a password that holds '@' is
    // hidden whole.
    const std::size_t at = url.rfind('@', authority_end - 1);
    if (at == std::string_view::npos || at < host_start) return std::string(url);
    const std::size_t colon = url.find(':', host_start);
    // Only a user with a password is changed; a user name alone, or no user, is left as it is.
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

// Returns a pair ready for Request::headers, for example {"Authorization", "Bearer abc"}.
std::pair<std::string, std::string> bearer(std::string_view token) {
    return {"Authorization", "Bearer " + std::string(token)};
}

}  // namespace http
