#include "http/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "fakes/loopback_server.hpp"
#include "support/refusing_port.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

class Http : public testing::Test {
protected:
    void TearDown() override {
        m_release = true;
        m_server.stop();
        exits::clear_interrupt();
    }

    httplib::Server& server() { return m_server.server(); }
    // POST /upload reads the whole form and counts the requests it answered.
    // The count is the fixture's: the server may still be reading a request
    // the client gave up on when the test body returns.
    void count_uploads() {
        server().Post("/upload", [this](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& read) {
            read([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
            ++m_uploads_answered;
            res.set_content(R"({"ok":true})", "application/json");
        });
    }
    std::size_t uploads_answered() const { return m_uploads_answered; }
    std::string start() {
        m_server.start();
        return m_server.url();
    }

    // Holds a handler for `at_most` or until the test ends, so slow replies never outlive it.
    // A reply that must come too late waits for the end, however slowly the client runs.
    void hold(std::chrono::milliseconds at_most = std::chrono::hours(1)) {
        const auto until = std::chrono::steady_clock::now() + at_most;
        while (!m_release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    }

    // A chunked body of numbered lines, one every `every`, until the client goes away (or the test ends).
    void drip(const std::string& path, std::chrono::milliseconds every) {
        server().Get(path, [this, every](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/x-ndjson",
                                             [this, every](std::size_t, httplib::DataSink& sink) {
                                                 for (int i = 0; !m_release; ++i) {
                                                     const std::string line = "{\"n\":" + std::to_string(i) + "}\n";
                                                     if (!sink.write(line.data(), line.size())) return false;
                                                     std::this_thread::sleep_for(every);
                                                 }
                                                 sink.done();
                                                 return true;
                                             });
        });
    }

    tarvo_test::TempDir m_dir;

private:
    std::atomic<bool> m_release{false};
    std::atomic<std::size_t> m_uploads_answered{0};
    tarvo_fakes::LoopbackServer m_server;
};

TEST_F(Http, JsonRequestAndReplyWithHeaders) {
    std::string seen_auth, seen_type, seen_body;
    server().Post("/things", [&](const httplib::Request& req, httplib::Response& res) {
        seen_auth = req.get_header_value("Authorization");
        seen_type = req.get_header_value("Content-Type");
        seen_body = req.body;
        res.set_header("X-Trace", "abc");
        res.status = 201;
        res.set_content(R"({"b":1,"a":[true,null]})", "application/json");
    });
    const std::string base = start();

    http::Request request{.method = "POST", .url = base + "/things", .headers = {http::bearer("tok-1")}};
    request.set_json(http::Json{{"z", 1}, {"bad", std::string("caf\xC3")}});
    const http::Response reply = http::send(request);

    EXPECT_EQ(reply.status, 201);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.header("x-TRACE"), "abc");
    EXPECT_EQ(reply.header("x-missing"), std::nullopt);
    EXPECT_EQ(reply.json().dump(), R"({"b":1,"a":[true,null]})");  // key order kept
    EXPECT_EQ(seen_auth, "Bearer tok-1");
    EXPECT_EQ(seen_type, "application/json");
    EXPECT_EQ(seen_body, "{\"z\":1,\"bad\":\"caf\xEF\xBF\xBD\"}");  // invalid UTF-8 replaced, not fatal
}

TEST_F(Http, EveryMethodReachesTheServerAsItself) {
    std::vector<std::string> seen;
    const auto record = [&](const httplib::Request& req, httplib::Response& res) {
        seen.push_back(req.method + " " + req.body + " [" + req.get_header_value("Content-Type") + "]");
        res.set_header("WWW-Authenticate", R"(Bearer realm="https://auth.example/token",service="reg")");
        res.status = req.method == "HEAD" ? 401 : 200;
    };
    server().Get("/m", record);
    server().Put("/m", record);
    server().Patch("/m", record);
    server().Delete("/m", record);
    server().Post("/m", record);
    const std::string base = start();

    for (const char* method : {"GET", "PUT", "PATCH", "DELETE", "POST"}) {
        http::Request request{.method = method, .url = base + "/m"};
        if (std::string(method) == "PATCH") request.set_json({{"k", "v"}});
        EXPECT_EQ(http::send(request).status, 200) << method;
    }
    const http::Response head = http::send({.method = "HEAD", .url = base + "/m"});
    EXPECT_EQ(head.status, 401);
    EXPECT_EQ(head.header("www-authenticate"), R"(Bearer realm="https://auth.example/token",service="reg")");
    EXPECT_EQ(head.body, "");
    EXPECT_THAT(seen, testing::ElementsAre("GET  []", "PUT  []", "PATCH {\"k\":\"v\"} [application/json]", "DELETE  []",
                                           "POST  []", "HEAD  []"));
}

TEST_F(Http, StatusesAreRepliesNotErrorsUntilRaised) {
    server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"detail":"no such thing"})", "application/json");
    });
    server().Get("/text",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); });
    const std::string base = start();

    const http::Response missing = http::send({.url = base + "/missing?secret=1"});
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.ok());
    try {
        missing.raise_for_status();
        FAIL() << "no StatusError";
    } catch (const http::StatusError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.body(), R"({"detail":"no such thing"})");
        EXPECT_THAT(error.what(), HasSubstr("/missing"));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("secret")));
    }
    EXPECT_THROW((void)http::send({.url = base + "/text"}).json(), http::InvalidJson);
    EXPECT_NO_THROW(http::send({.url = base + "/text"}).raise_for_status());
}

TEST_F(Http, TransportFailuresHaveAKindAndName) {
    server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        hold();
        res.set_content("late", "text/plain");
    });
    const std::string base = start();

    // A port where nothing listens refuses.
    const tarvo_test::RefusingPort closed;
    const std::string refused_url = closed.url() + "/x";

    struct Case {
        http::Request request;
        http::TransportError::Kind kind;
        std::string in_message;
    };
    const Case cases[] = {
        {{.url = refused_url}, http::TransportError::Kind::connect_failed, "GET " + refused_url},
        {{.url = base + "/slow", .timeout = 150ms}, http::TransportError::Kind::timed_out, "/slow"},
        {{.url = "http://127.0.0.1:1/", .unix_socket = (m_dir.path() / "none.sock").string()},
         http::TransportError::Kind::connect_failed,
         "none.sock"},
        {{.url = "file:///etc/passwd"}, http::TransportError::Kind::other, "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        try {
            http::send(c.request);
            ADD_FAILURE() << c.request.url << " did not fail";
        } catch (const http::TransportError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(c.in_message));
        }
    }
}

// A stall bound gives up on a transfer where nothing moves, never on one that
// keeps moving, however long it takes in all.
TEST_F(Http, AStallBoundEndsOnlyTransfersWhereNothingMoves) {
    server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 40; ++i) {
                if (!sink.write("x", 1)) return false;
                std::this_thread::sleep_for(100ms);
            }
            sink.done();
            return true;
        });
    });
    server().Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
        hold();
        res.set_content("late", "text/plain");
    });
    server().Post("/held", [this](const httplib::Request&, httplib::Response& res) {
        hold();
        res.set_content("late", "text/plain");
    });
    const std::string base = start();

    // Longer in all than the bound, but never still for long: a byte each 100 ms,
    // and a bound many times what a thread may wait for a busy processor.
    EXPECT_EQ(http::send({.url = base + "/trickle", .stall_timeout = 3s}).body, std::string(40, 'x'));

    const auto path = m_dir.path() / "rows.csv";
    std::ofstream(path) << std::string(100000, 'r');
    const http::Request stalls[] = {
        {.url = base + "/silent", .stall_timeout = 300ms},
        {.method = "POST",
         .url = base + "/held",
         .form = http::Multipart{.files = {{.name = "file", .path = path}}},
         .stall_timeout = 300ms},
    };
    for (const http::Request& request : stalls) {
        try {
            http::send(request);
            ADD_FAILURE() << request.url << " did not stall";
        } catch (const http::TransportError& error) {
            EXPECT_EQ(error.kind(), http::TransportError::Kind::timed_out);
            EXPECT_THAT(error.what(),
                        HasSubstr(request.method + " " + request.url + ": timed out, no data moved for 300 ms"));
        }
    }
}

TEST_F(Http, ProgressIsReportedWhileBytesMove) {
    // The handler's own: the last request, given up by the client, may reach it after the test body returns.
    const auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
    server().Post("/upload", [received](const httplib::Request& req, httplib::Response& res) {
        *received = std::stoull(req.get_header_value("Content-Length"));
        res.set_content(std::string(50000, 'd'), "text/plain");
    });
    const std::string base = start();
    const auto path = m_dir.path() / "rows.csv";
    std::ofstream(path) << std::string(300000, 'r');

    std::vector<http::TransferProgress> seen;
    const http::Response reply =
        http::send({.method = "POST",
                    .url = base + "/upload",
                    .form = http::Multipart{.files = {{.name = "file", .path = path}}},
                    .on_progress = [&](const http::TransferProgress& progress) { seen.push_back(progress); }});

    ASSERT_FALSE(seen.empty());
    // The form's own lines come on top of the file.
    EXPECT_EQ(seen.back().sent, *received);
    EXPECT_GT(seen.back().sent, 300000u);
    EXPECT_EQ(seen.back().to_send, seen.back().sent);
    EXPECT_EQ(seen.back().received, reply.body.size());
    EXPECT_EQ(seen.back().to_receive, 50000u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].sent, seen[i - 1].sent);
        EXPECT_GE(seen[i].received, seen[i - 1].received);
    }

    // A failing observer ends the transfer with its own error.
    EXPECT_THROW(http::send({.method = "POST",
                             .url = base + "/upload",
                             .on_progress = [](const http::TransferProgress&) { throw std::runtime_error("no"); }}),
                 std::runtime_error);
}

TEST_F(Http, RedirectsAreNotFollowedAndNeverWithCredentials) {
    server().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server().Get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("new", "text/plain"); });
    const std::string base = start();

    const http::Response stay = http::send({.url = base + "/old"});
    EXPECT_EQ(stay.status, 302);
    EXPECT_EQ(stay.header("location"), "/new");
    EXPECT_EQ(http::send({.url = base + "/old", .follow_redirects = true}).body, "new");
    EXPECT_THROW(http::send({.url = base + "/old", .headers = {http::bearer("t")}, .follow_redirects = true}),
                 std::invalid_argument);
}

TEST_F(Http, HeaderValuesCannotSmuggleLines) {
    const std::string base = start();
    EXPECT_THROW(http::send({.url = base, .headers = {{"X-A", "v\r\nX-Injected: 1"}}}), std::invalid_argument);
    EXPECT_THROW(http::send({.url = base, .headers = {http::bearer("t\nx")}}), std::invalid_argument);
}

TEST_F(Http, LoopbackBypassesTheProxy) {
    server().Get("/here",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
    const std::string base = start();
    const tarvo_test::ScopedEnv proxy{{"http_proxy", "http://127.0.0.1:1"}, {"no_proxy", "example.internal"}};
    const http::Response reply = http::send({.url = base + "/here"});
    EXPECT_EQ(reply.body, "direct");
}

// Bytes that differ from place to place, so a piece sent twice or out of order shows.
std::string patterned(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 4093) % 251);
    return out;
}

TEST_F(Http, ABodyFromAFileArrivesWholeAsItsOwnLength) {
    struct Seen {
        std::string method, type, length, body;
    };
    std::vector<Seen> seen;
    const auto record = [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        Seen one{req.method, req.get_header_value("Content-Type"), req.get_header_value("Content-Length"), {}};
        read([&](const char* data, std::size_t length) {
            one.body.append(data, length);
            return true;
        });
        seen.push_back(std::move(one));
        res.set_content("{}", "application/json");
    };
    server().Post("/build", record);
    server().Put("/build", record);
    const std::string base = start();

    struct Case {
        const char* method;
        std::size_t size;
    };
    // Empty, one byte, and many times the pieces the file is read in.
    for (const Case& c : {Case{"POST", 0}, Case{"POST", 1}, Case{"POST", (5u << 20) + 7}, Case{"PUT", 70000}}) {
        SCOPED_TRACE(std::to_string(c.size));
        seen.clear();
        const auto path = m_dir.path() / "context.tar";
        const std::string bytes = patterned(c.size);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        http::Request request{
            .method = c.method, .url = base + "/build", .headers = {{"Content-Type", "application/x-tar"}}};
        request.body_file = path;
        EXPECT_TRUE(http::send(request).ok());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].type, "application/x-tar");
        EXPECT_EQ(seen[0].length, std::to_string(c.size));
        EXPECT_TRUE(seen[0].body == bytes) << seen[0].body.size() << " bytes arrived";
    }

    // A file that is not there fails before anything is sent.
    seen.clear();
    http::Request missing{.method = "POST", .url = base + "/build"};
    missing.body_file = m_dir.path() / "missing.tar";
    EXPECT_THROW(http::send(missing), std::filesystem::filesystem_error);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Http, MultipartUploadStreamsTheFileWithFields) {
    std::map<std::string, std::string> fields;
    std::string filename, content_type;
    std::size_t received = 0;
    server().Post("/upload", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
        std::string current;
        read(
            [&](const httplib::MultipartFormData& part) {
                current = part.name;
                if (!part.filename.empty()) {
                    filename = part.filename;
                    content_type = part.content_type;
                }
                return true;
            },
            [&](const char* data, std::size_t length) {
                if (current == "file") {
                    received += length;
                } else {
                    fields[current].append(data, length);
                }
                return true;
            });
        res.set_content(R"({"ok":true})", "application/json");
    });
    const std::string base = start();

    // A big sparse file: held in memory it would show in the peak.
    const auto path = m_dir.path() / "big data.csv";
    constexpr std::size_t k_size = 256u << 20;
    std::filesystem::resize_file((std::ofstream(path), path), k_size);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    const http::Response reply =
        http::send({.method = "POST",
                    .url = base + "/upload",
                    .form = http::Multipart{.fields = {{"name", "sales"}, {"has_units", "false"}},
                                            .files = {{.name = "file", .path = path, .content_type = "text/csv"}}}});

    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(received, k_size);
    EXPECT_EQ(filename, "big data.csv");
    EXPECT_EQ(content_type, "text/csv");
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"has_units", "false"}, {"name", "sales"}}));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak grew by KiB";

    EXPECT_THROW(http::send({.method = "POST",
                             .url = base + "/upload",
                             .form = http::Multipart{.files = {{.name = "file", .path = m_dir.path() / "gone.csv"}}}}),
                 std::filesystem::filesystem_error);
}

TEST_F(Http, AFilePartIsSeenPieceByPieceAndMustKeepItsSizeWhileItIsSent) {
    count_uploads();
    const std::string base = start();
    const auto path = m_dir.path() / "data.csv";
    const std::string content(3u << 20, 'x');
    struct Case {
        const char* what;
        std::function<void()> change;  // done once the first piece was read
        bool fails;
    };
    const Case cases[] = {
        {"unchanged", [] {}, false},
        {"cut", [&] { std::filesystem::resize_file(path, content.size() / 2); }, true},
        {"grown", [&] { std::ofstream(path, std::ios::app) << "more\n"; }, true},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        std::string seen;
        int lasts = 0;
        const auto watch = [&](std::uint64_t offset, std::string_view piece, bool last) {
            EXPECT_EQ(offset, seen.size()) << c.what;
            if (offset == 0) c.change();
            seen += piece;
            lasts += last ? 1 : 0;
        };
        const std::size_t answered_before = uploads_answered();
        const auto upload = [&] {
            return http::send({.method = "POST",
                               .url = base + "/upload",
                               .form = http::Multipart{.files = {{.name = "file", .path = path, .watch = watch}}}});
        };
        if (c.fails) {
            EXPECT_THROW(upload(), http::SourceChanged) << c.what;
            EXPECT_EQ(lasts, 0) << c.what;
            EXPECT_LT(seen.size(), content.size()) << c.what;
        } else {
            EXPECT_EQ(upload().status, 200);
            EXPECT_EQ(lasts, 1);
            EXPECT_EQ(seen, content);
            EXPECT_EQ(uploads_answered(), answered_before + 1);
        }
    }

    // A watch that throws on the last piece keeps it from leaving: the body is never complete.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    struct Refused : std::runtime_error {
        Refused() : std::runtime_error("refused") {}
    };
    const auto refuse_last = [](std::uint64_t, std::string_view, bool last) {
        if (last) throw Refused();
    };
    const std::size_t answered_before = uploads_answered();
    EXPECT_THROW(http::send({.method = "POST",
                             .url = base + "/upload",
                             .form = http::Multipart{.files = {{.name = "file", .path = path, .watch = refuse_last}}}}),
                 Refused);
    EXPECT_LE(uploads_answered(), answered_before + 1);  // the server may see the cut request, never a whole one
}

TEST_F(Http, AFilePartGivenAStampMustKeepItFromOpeningToItsLastPiece) {
    count_uploads();
    const std::string base = start();
    const auto path = m_dir.path() / "data.csv";
    const std::string content(3u << 20, 'x');
    const auto rewrite_in_place = [&] {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(10);
        file << 'y';
    };
    const auto replace_with_same_bytes = [&] {
        std::ofstream(m_dir.path() / "copy.csv", std::ios::binary) << content;
        std::filesystem::rename(m_dir.path() / "copy.csv", path);
    };
    struct Case {
        const char* what;
        std::function<void()> before_send;
        std::function<void()> after_first_piece;
        bool fails;
    };
    const Case cases[] = {
        {"unchanged", [] {}, [] {}, false},
        {"rewritten before the send, same size", rewrite_in_place, [] {}, true},
        {"replaced before the send by the same bytes", replace_with_same_bytes, [] {}, true},
        {"rewritten while sent, same size", [] {}, rewrite_in_place, true},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        // Times well in the past, so a write now shows in the stamp whatever the clock's tick.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 10s);
        const files::FileStamp stamp = files::read_chunks(path, [](std::string_view) { return false; });
        c.before_send();
        int lasts = 0;
        const auto watch = [&](std::uint64_t offset, std::string_view, bool last) {
            if (offset == 0) c.after_first_piece();
            lasts += last ? 1 : 0;
        };
        const std::size_t answered_before = uploads_answered();
        const auto upload = [&] {
            return http::send(
                {.method = "POST",
                 .url = base + "/upload",
                 .form = http::Multipart{
                     .files = {{.name = "file", .path = path, .watch = watch, .unchanged_since = stamp}}}});
        };
        if (c.fails) {
            EXPECT_THROW(upload(), http::SourceChanged) << c.what;
            EXPECT_EQ(lasts, 0) << c.what;
            EXPECT_LE(uploads_answered(), answered_before + 1) << c.what;  // a cut request at most, never a whole one
        } else {
            EXPECT_EQ(upload().status, 200) << c.what;
            EXPECT_EQ(lasts, 1) << c.what;
            EXPECT_EQ(uploads_answered(), answered_before + 1) << c.what;
        }
    }
}

TEST_F(Http, StreamedLinesAndCancellation) {
    drip("/events", 1ms);
    server().Get("/tail", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("a\r\nb\n\nlast", "text/plain");
    });
    server().Get("/refused", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"message":"no such image"})", "application/json");
    });
    const std::string base = start();

    std::vector<std::string> lines;
    http::send({.url = base + "/tail", .on_line = [&](std::string_view line) {
                    lines.emplace_back(line);
                    return true;
                }});
    EXPECT_THAT(lines, testing::ElementsAre("a", "b", "", "last"));

    int seen = 0;
    EXPECT_THROW(http::send({.url = base + "/events",
                             .on_line =
                                 [&](std::string_view line) {
                                     EXPECT_EQ(line, "{\"n\":" + std::to_string(seen) + "}");
                                     return ++seen < 5;
                                 }}),
                 http::Cancelled);
    EXPECT_EQ(seen, 5);

    std::atomic<bool> stop{false};
    int count = 0;
    EXPECT_THROW(http::send({.url = base + "/events",
                             .on_body =
                                 [&](std::string_view) {
                                     if (++count == 3) stop = true;
                                     return true;
                                 },
                             .cancelled = [&] { return stop.load(); }}),
                 http::Cancelled);

    bool called = false;
    const http::Response refused = http::send({.url = base + "/refused", .on_body = [&](std::string_view) {
                                                   called = true;
                                                   return true;
                                               }});
    EXPECT_FALSE(called);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.json()["message"], "no such image");
}

TEST_F(Http, RepliesPastTheLimitStopWithoutReachingTheCaller) {
    const std::string big(4000, 'x');
    server().Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
    server().Get("/missing", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(big, "text/plain");
    });
    server().Get("/one-line", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("short\n" + big + "\n", "text/plain");
    });
    const std::string base = start();

    struct Case {
        http::Request request;
        std::string message;  // empty: the call succeeds
    };
    const auto ignore = [](std::string_view) { return true; };
    const Case cases[] = {
        {{.url = base + "/big", .max_body = 4000}, ""},
        {{.url = base + "/big?token=1", .max_body = 3999},
         "The reply to GET " + base + "/big is larger than 3999 bytes."},
        {{.url = base + "/missing", .max_body = 100},
         "The reply to GET " + base + "/missing is larger than 100 bytes."},
        {{.url = base + "/one-line", .on_line = ignore, .max_body = 3999},
         "The reply to GET " + base + "/one-line has a line larger than 3999 bytes."},
        {{.url = base + "/one-line", .on_line = ignore, .max_body = 4000}, ""},
        // Chunks of a body streamed elsewhere (a download to a file) are not held, so not counted.
        {{.url = base + "/big", .on_body = ignore, .max_body = 100}, ""},
    };
    for (const Case& c : cases) {
        try {
            http::send(c.request);
            EXPECT_EQ(c.message, "") << c.request.url;
        } catch (const http::BeyondLimits& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(http::Request{}.max_body, std::size_t{64} << 20);
}

TEST_F(Http, JsonRepliesTooDeepOrWithNumbersTooLargeAreRefusedInOurWords) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "{\"a\":[";
    for (int i = 0; i < 10000; ++i) deep += "]}";
    server().Get("/deep", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 422;
        res.set_content(deep, "application/json");
    });
    server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"rowCount": 1e400})", "application/json");
    });
    const std::string base = start();

    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/deep", "The reply of " + base + "/deep (status 422) is nested more than 256 levels deep."},
        {"/huge", "The reply of " + base + "/huge (status 200) holds a number too large to read."},
    };
    for (const Case& c : cases) {
        const http::Response reply = http::send({.url = base + c.path});
        try {
            (void)reply.json();
            ADD_FAILURE() << c.path << " was read";
        } catch (const http::BeyondLimits& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST_F(Http, PasswordsInAddressesNeverReachAMessage) {
    server().Get("/refused", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("no", "text/plain");
    });
    const std::string base = start();
    const std::string with_password = "http://alice:s3cret@" + base.substr(std::string("http://").size());
    const std::string shown = "http://alice:***@" + base.substr(std::string("http://").size());

    const http::Response refused = http::send({.url = with_password + "/refused"});
    try {
        refused.raise_for_status();
        FAIL() << "no StatusError";
    } catch (const http::StatusError& error) {
        EXPECT_EQ(std::string(error.what()), "status 403 from " + shown + "/refused");
    }
    EXPECT_THROW((void)refused.json(), http::InvalidJson);
    try {
        (void)refused.json();
    } catch (const http::InvalidJson& error) {
        EXPECT_THAT(error.what(), HasSubstr(shown + "/refused"));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("s3cret")));
    }

    const tarvo_test::RefusingPort closed;
    const std::string gone = "http://bob:pa55@" + closed.address() + "/x";
    try {
        http::send({.url = gone});
        FAIL() << "no TransportError";
    } catch (const http::TransportError& error) {
        EXPECT_THAT(error.what(), HasSubstr("bob:***@"));
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("pa55")));
    }
}

TEST_F(Http, InterruptEndsATransfer) {
    // Lines without end: only the interrupt, pressed once they flow, ends the transfer.
    drip("/events", 20ms);
    const std::string base = start();
    std::promise<void> flowing;
    std::thread presser([under_way = flowing.get_future()] {
        under_way.wait();
        exits::request_interrupt();
    });
    bool first = true;
    EXPECT_THROW(http::send({.url = base + "/events",
                             .on_line =
                                 [&](std::string_view) {
                                     if (std::exchange(first, false)) flowing.set_value();
                                     return true;
                                 }}),
                 exits::Interrupted);
    if (first) flowing.set_value();  // it failed before a line came: the presser is not left waiting
    presser.join();
    EXPECT_THROW(http::send({.url = base + "/events"}), exits::Interrupted);  // already pressed: nothing sent
}

TEST_F(Http, AReplyComesBackWhenItArrivesWithinTheGraceAfterAStop) {
    // The server takes `answer_after` to answer (an hour: not before the test ends), and a stop is
    // requested as soon as the request arrives. A grace that must hold the reply is a minute, which
    // a busy machine cannot keep the client from seeing it in.
    struct Case {
        std::chrono::milliseconds grace;
        std::chrono::milliseconds answer_after;
        bool answered;
    };
    const std::vector<Case> cases = {{0ms, 300ms, false}, {1min, 300ms, true}, {200ms, std::chrono::hours(1), false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        server().Post("/make/" + std::to_string(i),
                      [this, after = cases[i].answer_after](const httplib::Request&, httplib::Response& res) {
                          exits::request_interrupt();
                          hold(after);
                          res.set_content(R"({"Id":"made-1"})", "application/json");
                      });
    }
    const std::string base = start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const http::Request request{
            .method = "POST", .url = base + "/make/" + std::to_string(i), .stop_grace = c.grace};
        if (c.answered) {
            EXPECT_EQ(http::send(request).json().value("Id", ""), "made-1");
            EXPECT_TRUE(exits::interrupt_requested()) << "the stop is left for the caller's next wait";
        } else {
            EXPECT_THROW(http::send(request), exits::Interrupted) << "grace " << c.grace.count() << " ms";
        }
        exits::clear_interrupt();
    }
}

TEST_F(Http, DownloadReplacesTheTargetOnlyWhenComplete) {
    server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3 << 20, 'x'), "text/csv");
    });
    server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 409;
        res.set_content("not analyzed", "text/plain");
    });
    server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "text/csv", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write("partial", 7);
            return false;  // the connection drops with the body unfinished
        });
    });
    const std::string base = start();
    const auto dest = m_dir.path() / "episode_000001.csv";
    std::ofstream(dest) << "old";
    const auto only_dest = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const auto content = [&] {
        std::ifstream in(dest);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const http::Response gone = http::download({.url = base + "/gone"}, dest);
    EXPECT_EQ(gone.status, 409);
    EXPECT_EQ(gone.body, "not analyzed");
    EXPECT_EQ(content(), "old");

    EXPECT_THROW(http::download({.url = base + "/cut"}, dest), http::TransportError);
    EXPECT_EQ(content(), "old");
    EXPECT_THAT(only_dest(), testing::ElementsAre("episode_000001.csv"));

    EXPECT_EQ(http::download({.url = base + "/file"}, dest).status, 200);
    EXPECT_EQ(content(), std::string(3 << 20, 'x'));
    EXPECT_THAT(only_dest(), testing::ElementsAre("episode_000001.csv"));
}

TEST_F(Http, UnixSocket) {
    const auto socket_path = m_dir.path() / "engine.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::string request_text;
    std::thread engine([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        const ssize_t n = ::read(peer, buffer, sizeof(buffer));
        request_text.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"Id\":\"sha256\"}";
        (void)::write(peer, reply.data(), reply.size());
        ::close(peer);
    });
    const http::Response reply =
        http::send({.url = "http://localhost/v1.43/images/json", .unix_socket = socket_path.string()});
    engine.join();
    ::close(listener);
    EXPECT_EQ(reply.json()["Id"], "sha256");
    EXPECT_THAT(request_text, testing::StartsWith("GET /v1.43/images/json HTTP/1.1\r\n"));
}

TEST_F(Http, EightThreadsAtOnce) {
    std::atomic<int> inside{0}, most{0};
    server().new_task_queue = [] { return new httplib::ThreadPool(8); };
    server().Get(R"(/n/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        most = std::max(most.load(), ++inside);
        std::this_thread::sleep_for(50ms);
        --inside;
        res.set_content(req.matches[1].str(), "text/plain");
    });
    const std::string base = start();
    std::vector<std::string> got(8);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&, i] { got[i] = http::send({.url = base + "/n/" + std::to_string(i)}).body; });
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], std::to_string(i));
    EXPECT_GT(most.load(), 1);
}

TEST(HttpText, RedactHidesOnlyThePassword) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://user:pass@api.example.com/v1", "https://user:***@api.example.com/v1"},
        {"https://user:p%40ss:x@host:8443", "https://user:***@host:8443"},
        {"http://:pass@host", "http://:***@host"},
        {"https://user@host/a:b@c", "https://user@host/a:b@c"},
        {"https://host:8443/path?q=a:b@c", "https://host:8443/path?q=a:b@c"},
        {"https://api.tarvo.dev", "https://api.tarvo.dev"},
        {"not a url user:pass@host", "not a url user:pass@host"},
    };
    for (const Case& c : cases) EXPECT_EQ(http::redact(c.url), c.shown) << c.url;
}

TEST(HttpText, EncodingAndQueries) {
    EXPECT_EQ(http::encode("a-b_c.d~e"), "a-b_c.d~e");
    EXPECT_EQ(http::encode("a b/c?d&e=f%"), "a%20b%2Fc%3Fd%26e%3Df%25");
    EXPECT_EQ(http::encode("..\xC3\xA9"), "..%C3%A9");
    EXPECT_EQ(http::encode("..."), "...");
    // Alone, they would be resolved away and address the parent.
    EXPECT_EQ(http::encode("."), "%2E");
    EXPECT_EQ(http::encode(".."), "%2E%2E");
    EXPECT_EQ(http::decode(http::encode("..")), "..");
    EXPECT_EQ(http::with_query("http://h/p", {}), "http://h/p");
    EXPECT_EQ(http::with_query("http://h/p", {{"name", "a b"}, {"x", "&"}}), "http://h/p?name=a%20b&x=%26");
    EXPECT_EQ(http::with_query("http://h/p?a=1", {{"b", "2"}}), "http://h/p?a=1&b=2");
    http::Request form;
    form.set_urlencoded({{"grant_type", "authorization_code"}, {"redirect_uri", "http://127.0.0.1:5/cb"}});
    EXPECT_EQ(form.body, "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb");
    EXPECT_EQ(http::dump_json({{"b", 1}, {"a", "\xFF"}}), "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
