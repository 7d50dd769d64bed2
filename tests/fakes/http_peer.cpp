/*
 * HttpPeer is a scriptable HTTP server for tests. Each GET, POST, PUT, PATCH and DELETE goes to
 * serve, which turns the httplib request into a Request: decoded query, lowercased headers, the
 * body or a streamed multipart form, and parsed fields. serve then asks answer for a Reply and
 * writes it out as a plain, streamed, cut-short or delayed body. answer matches the registered
 * routes and journals each call. It then applies, in order, the forbidden check, a one-shot delay,
 * the guard, the scripted replies and finally the route's handler. State shared between the server
 * threads and the test sits under m_mutex, and m_wake wakes the waiting readers.
 */
#include "fakes/http_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>

#include "digest/digest.hpp"

namespace tarvo_fakes {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a character that is not a hexadecimal digit.
    return -1;
}

std::string decode(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after '%', so "%zz" or a trailing "%4" is copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (plus_is_space && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

Pairs parse_query(std::string_view query) {
    Pairs out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        // Empty items are skipped, so "a=1&&b" gives two pairs. "b" gets an empty value, the split
        // is at the first '=' so "x=y=z" gives ("x", "y=z"), and order and repeats are kept.
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            out.emplace_back(decode(item.substr(0, eq), true),
                             eq == std::string_view::npos ? "" : decode(item.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// "/a/{x}/b/{rest*}" -> "/a/([^/]+)/b/(.+)" and the names x, rest.
std::pair<std::regex, std::vector<std::string>> compile(const std::string& pattern) {
    std::string expression;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            expression += pattern.substr(at);
            break;
        }
        const std::size_t close = pattern.find('}', open);
        std::string name = pattern.substr(open + 1, close - open - 1);
        const bool many = name.ends_with('*');
        if (many) name.pop_back();
        // Each {name} becomes a capture group in order, so names[i] pairs with match group i + 1.
        // A trailing '*' lets the capture span slashes.
        expression += pattern.substr(at, open - at) + (many ? "(.+)" : "([^/]+)");
        names.push_back(std::move(name));
        at = close + 1;
    }
    return {std::regex(expression), std::move(names)};
}

// A last line without a newline counts too.
std::uint64_t count_lines(std::uint64_t newlines, bool ends_with_newline, std::uint64_t size) {
    // "a\nb" has 1 newline and no final newline, giving 2 lines; "a\n" gives 1; an empty file
    // gives 0.
    return newlines + (size > 0 && !ends_with_newline ? 1 : 0);
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    // serve stores header names lowercased, so the lookup ignores case; the first header of that
    // name wins.
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return std::nullopt;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
    // The match is exact and case-sensitive, and for a repeated name the first value wins.
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

const FormPart* Request::part(std::string_view name) const {
    for (const FormPart& part : form)
        if (part.name == name) return &part;
    return nullptr;
}

// Throws parse_error on malformed text, which serve catches.
Json Request::json() const { return Json::parse(body); }

Reply Reply::json(const Json& value, int status) {
    // Compact output; the replace handler substitutes invalid UTF-8 instead of throwing.
    return Reply{.status = status, .body = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reply Reply::text(std::string body, int status, std::string content_type) {
    return Reply{.status = status, .body = std::move(body), .content_type = std::move(content_type)};
}

Reply Reply::html(std::string page, int status) { return text(std::move(page), status, "text/html"); }

Reply Reply::redirect(std::string location) {
    // Having no content type, the reply makes serve stop after the status and Location, so no body
    // is sent.
    return Reply{.status = 302, .content_type = {}, .location = std::move(location)};
}

Reply Reply::no_content() { return Reply{.status = 204, .content_type = {}}; }

Reply Reply::streamed(std::string content_type,
                      std::function<bool(const std::function<bool(std::string_view)>& write)> produce) {
    return Reply{.content_type = std::move(content_type), .stream = std::move(produce)};
}

HttpPeer::HttpPeer(std::string name, Reply not_found) : m_name(std::move(name)), m_not_found(std::move(not_found)) {
    httplib::Server& server = m_server.server();
    // GET gets no content reader, so serve uses the already-read body. The other methods get a
    // reader so multipart uploads can be streamed.
    const auto plain = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); };
    const auto reading = [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { serve(req, res, &reader); };
    server.Get(".*", plain);
    server.Post(".*", reading);
    server.Put(".*", reading);
    server.Patch(".*", reading);
    server.Delete(".*", reading);
}

HttpPeer::~HttpPeer() {
    // Stopping first means no call arrives while verify reads the journal.
    stop();
    // A test already failing by an exception needs no second report.
    if (std::uncaught_exceptions() == 0) verify();
}

void HttpPeer::start(int port) { m_server.start(port); }

void HttpPeer::stop() {
    {
        const std::lock_guard guard(m_mutex);
        // The flag is set under the lock before notifying, so every pause and await_calls waiter
        // sees it and returns early.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_server.stop();
}

bool HttpPeer::stopping() const {
    const std::lock_guard guard(m_mutex);
    return m_stopping;
}

void HttpPeer::pause(std::chrono::milliseconds duration) const {
    std::unique_lock guard(m_mutex);
    // Returns early once stopping, so a delayed reply never holds up shutdown.
    m_wake.wait_for(guard, duration, [this] { return m_stopping; });
}

void HttpPeer::keep_uploads_in(std::optional<std::filesystem::path> folder) {
    const std::lock_guard guard(m_mutex);
    m_uploads = std::move(folder);
}

void HttpPeer::route(const std::string& method, const std::string& pattern, const std::string& operation,
                     Handler handler) {
    auto [expression, names] = compile(pattern);
    const std::lock_guard guard(m_mutex);
    Route fresh{method, std::move(expression), std::move(names), operation, std::move(handler)};
    // Routes are keyed by operation: registering one again replaces it in place and keeps its
    // place in match order, so the first registered route that matches still wins.
    for (Route& existing : m_routes) {
        if (existing.operation == operation) {
            existing = std::move(fresh);
            return;
        }
    }
    m_routes.push_back(std::move(fresh));
}

void HttpPeer::script(const std::string& operation, Reply reply, int times) {
    const std::lock_guard guard(m_mutex);
    // Scripts are kept in order and times counts how many calls each one answers.
    m_scripts.push_back({operation, std::move(reply), times});
}

void HttpPeer::refuse(const std::string& operation, int status, const Json& body, int times) {
    script(operation, Reply::json(body, status), times);
}

void HttpPeer::delay(const std::string& operation, std::chrono::milliseconds wait) {
    const std::lock_guard guard(m_mutex);
    // Only one delay per operation is kept, so a second call overwrites the first. It is used up
    // by the next call of that operation.
    m_delays[operation] = wait;
}

void HttpPeer::forbid(const std::string& operation) {
    const std::lock_guard guard(m_mutex);
    m_forbidden.insert(operation);
}

std::vector<Request> HttpPeer::journal() const {
    const std::lock_guard guard(m_mutex);
    return m_journal;
}

std::vector<Request> HttpPeer::await_calls(const std::string& operation, std::size_t count) const {
    std::unique_lock guard(m_mutex);
    // Waits up to a minute or until stop, then returns whatever matched. The result can hold fewer
    // than count calls, so callers should check its size.
    m_wake.wait_for(guard, std::chrono::minutes(1), [&] {
        const auto came = std::count_if(m_journal.begin(), m_journal.end(),
                                        [&](const Request& call) { return call.operation == operation; });
        return m_stopping || static_cast<std::size_t>(came) >= count;
    });
    guard.unlock();
    return calls(operation);
}

std::vector<Request> HttpPeer::calls(const std::string& operation) const {
    std::vector<Request> out;
    // journal() returns a copy taken under the lock, so moving out of it is harmless.
    for (Request& call : journal())
        if (call.operation == operation) out.push_back(std::move(call));
    return out;
}

std::vector<Request> HttpPeer::calls(const std::string& operation,
                                     const std::map<std::string, std::string>& params) const {
    std::vector<Request> out = calls(operation);
    // A call is kept only if it has every given parameter with an equal value; empty params keep
    // all calls.
    std::erase_if(out, [&](const Request& call) {
        return std::any_of(params.begin(), params.end(), [&](const auto& wanted) {
            const auto it = call.params.find(wanted.first);
            return it == call.params.end() || it->second != wanted.second;
        });
    });
    return out;
}

std::vector<std::string> HttpPeer::problems() const {
    const std::lock_guard guard(m_mutex);
    std::vector<std::string> out = m_violations;
    for (const Request& call : m_journal)
        if (call.operation == "unmatched") out.push_back("no route for " + call.method + " " + call.path);
    // Any script with uses left counts, for example one scripted for 3 calls that got 1 reports "2
    // left".
    for (const Script& script : m_scripts) {
        if (script.times > 0)
            out.push_back("a scripted reply of " + script.operation + " was never used (" +
                          std::to_string(script.times) + " left)");
    }
    for (const auto& [operation, wait] : m_delays) out.push_back("the delay of " + operation + " was never used");
    return out;
}

void HttpPeer::verify() {
    // Problems are reported only when strict, but the clearing below always runs. A second verify,
    // such as the destructor's, therefore does not repeat them. Matched calls stay in the journal.
    if (m_strict) {
        for (const std::string& problem : problems()) ADD_FAILURE() << m_name << ": " << problem;
    }
    const std::lock_guard guard(m_mutex);
    m_violations.clear();
    std::erase_if(m_journal, [](const Request& call) { return call.operation == "unmatched"; });
    m_scripts.clear();
    m_delays.clear();
}

void HttpPeer::serve(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader* reader) {
    Request call;
    call.method = request.method;
    const std::size_t question = request.target.find('?');
    // The path keeps its percent escapes; only route parameters are decoded later.
    call.path = request.target.substr(0, question);
    if (question != std::string::npos) call.query = parse_query(std::string_view(request.target).substr(question + 1));
    for (const auto& [name, value] : request.headers) call.headers.emplace_back(lower(name), value);

    if (reader != nullptr && request.is_multipart_form_data()) {
        read_form(call, *reader);
    } else if (reader != nullptr) {
        (*reader)([&](const char* data, std::size_t size) {
            call.body.append(data, size);
            return true;
        });
    } else {
        call.body = request.body;
    }

    const std::string type = call.header("content-type").value_or("");
    // Malformed JSON is flagged rather than thrown so a handler can answer it; an empty body
    // leaves fields unset.
    if (type.starts_with("application/json") && !call.body.empty()) {
        try {
            call.fields = call.json();
        } catch (const Json::parse_error&) {
            call.body_is_bad_json = true;
        }
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
        call.fields = Json::object();
        // A name given twice keeps its first value, as the query's look-up does.
        for (const auto& [name, value] : parse_query(call.body))
            if (!call.fields.contains(name)) call.fields[name] = value;
    } else if (!call.form.empty()) {
        call.fields = Json::object();
        for (const FormPart& part : call.form)
            if (!part.is_file()) call.fields[part.name] = part.value;
    }

    const Reply reply = answer(call);
    // This per-reply delay comes on top of any delay set for the operation in answer.
    if (reply.delay.count() > 0) pause(reply.delay);
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    if (reply.stream) {
        const auto produce = reply.stream;
        response.set_chunked_content_provider(reply.content_type, [produce](std::size_t, httplib::DataSink& sink) {
            // One producer call writes the whole stream; a false result stops before done.
            const bool whole = produce([&sink](std::string_view text) { return sink.write(text.data(), text.size()); });
            if (!whole) return false;  // drops the connection
            sink.done();
            return true;
        });
        return;
    }
    if (reply.content_type.empty()) return;
    if (!reply.cut_after) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // The provider announces the full size but writes only up to the cut and then drops. For a
    // 100-byte body cut at 40, the first call writes 40 bytes and the next, at offset 40, returns
    // false. The shared_ptr keeps the body alive after serve returns.
    const std::size_t cut = std::min(*reply.cut_after, reply.body.size());
    auto body = std::make_shared<std::string>(reply.body);
    response.set_content_provider(body->size(), reply.content_type,
                                  [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= cut) return false;  // drops the connection
                                      return sink.write(body->data() + offset, cut - offset);
                                  });
}

// Streamed part by part, so that uploads of any size use little memory.
void HttpPeer::read_form(Request& call, const httplib::ContentReader& reader) {
    // The file, hash and line counters belong to the file part currently being read and are reset
    // at each new header.
    std::unique_ptr<std::ofstream> file;
    std::unique_ptr<digest::Hasher> md5;
    bool ends_with_newline = false;
    std::uint64_t newlines = 0;
    // Finalizes the hash and line count of the latest part when it is a file; it runs before each
    // new header and once after the last.
    const auto finish_part = [&] {
        if (call.form.empty() || !call.form.back().is_file()) return;
        FormPart& part = call.form.back();
        if (md5) part.md5 = md5->hex();
        part.lines = count_lines(newlines, ends_with_newline, part.size);
        file.reset();
        md5.reset();
    };
    reader(
        [&](const httplib::MultipartFormData& header) {
            finish_part();
            FormPart part{.name = header.name, .filename = header.filename, .content_type = header.content_type};
            if (part.is_file()) {
                md5 = std::make_unique<digest::Hasher>(digest::Algorithm::md5);
                newlines = 0;
                ends_with_newline = false;
                // The lock guards only the folder and counter, which number saved uploads
                // upload-1.bin, upload-2.bin, and so on across all calls.
                const std::lock_guard guard(m_mutex);
                if (m_uploads) {
                    part.saved = *m_uploads / ("upload-" + std::to_string(++m_upload_count) + ".bin");
                    file = std::make_unique<std::ofstream>(part.saved, std::ios::binary);
                }
            }
            call.form.push_back(std::move(part));
            return true;
        },
        [&](const char* data, std::size_t size) {
            // Data always belongs to the part of the most recent header.
            FormPart& part = call.form.back();
            if (!part.is_file()) {
                part.value.append(data, size);
                return true;
            }
            part.size += size;
            md5->update(std::string_view(data, size));
            newlines += static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
            // Only the last byte of the latest non-empty chunk decides whether the file ends with
            // a newline.
            if (size > 0) ends_with_newline = data[size - 1] == '\n';
            if (file) file->write(data, static_cast<std::streamsize>(size));
            return true;
        });
    finish_part();
}

Reply HttpPeer::answer(Request& call) {
    Handler handler;
    std::optional<Reply> scripted;
    std::chrono::milliseconds wait{0};
    {
        const std::lock_guard guard(m_mutex);
        for (const Route& route : m_routes) {
            std::smatch match;
            // Routes are tried in registration order; the method must match and the regex must
            // cover the whole path.
            if (route.method != call.method || !std::regex_match(call.path, match, route.pattern)) continue;
            for (std::size_t i = 0; i < route.names.size(); ++i)
                call.params[route.names[i]] = decode(match[i + 1].str(), false);
            call.operation = route.operation;
            handler = route.handler;
            break;
        }
        if (!handler) call.operation = "unmatched";
        // Every call is journaled before the forbidden, delay, guard and script steps, so refused
        // calls show up in the journal too. The notify wakes await_calls.
        m_journal.push_back(call);
        m_wake.notify_all();
        if (!handler) return m_not_found;
        if (m_forbidden.contains(call.operation)) {
            m_violations.push_back("the forbidden " + call.operation + " was called: " + call.method + " " + call.path);
            // Besides the 500 reply, the violation is kept for verify to report.
            return Reply::json({{"detail", "forbidden in this test: " + call.operation}}, 500);
        }
        if (const auto delay = m_delays.find(call.operation); delay != m_delays.end()) {
            wait = delay->second;
            m_delays.erase(delay);
        }
    }
    // Waiting happens outside the lock, so other requests are served meanwhile.
    if (wait.count() > 0) pause(wait);
    if (m_guard) {
        // A guard refusal comes after the delay and before the scripts, so it uses no scripted
        // reply.
        if (std::optional<Reply> refused = m_guard(call)) return *refused;
    }
    {
        const std::lock_guard guard(m_mutex);
        for (Script& script : m_scripts) {
            if (script.operation != call.operation || script.times <= 0) continue;
            // The first script for this operation with uses left answers. A script with times 2
            // answers two calls, is then erased, and later calls reach the handler.
            --script.times;
            scripted = script.reply;
            break;
        }
        std::erase_if(m_scripts, [](const Script& script) { return script.times <= 0; });
    }
    if (scripted) return *scripted;
    // The handler runs without the lock, working on the copy taken during matching.
    return handler(call);
}

}  // namespace tarvo_fakes
