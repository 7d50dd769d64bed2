#include "fakes/compute_node/fake_compute_node.hpp"

#include "fakes/compute_node/analysis_routes.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include "digest/digest.hpp"

namespace tarvo_fakes {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ',')) {
        if (!cell.empty() && cell.back() == '\r') cell.pop_back();
        out.push_back(cell);
    }
    return out;
}

bool is_number(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

Json detail(std::string_view text) { return Json{{"detail", text}}; }

// A last line without a newline counts too.
std::uint64_t count_lines(std::uint64_t newlines, bool ends_with_newline, std::uint64_t size) {
    return newlines + (size > 0 && !ends_with_newline ? 1 : 0);
}

// Data rows follow the header and the units row.
long long count_rows(std::uint64_t lines, bool has_units) {
    return std::max(0LL, static_cast<long long>(lines) - 1 - (has_units ? 1 : 0));
}

}  // namespace

std::optional<std::string> Call::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted) return value;
    return std::nullopt;
}

std::optional<std::string> Call::param(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

const FormPart* Call::part(std::string_view name) const {
    for (const FormPart& part : form)
        if (part.name == name) return &part;
    return nullptr;
}

Json Call::json() const { return Json::parse(body); }

// Names the client sent may be invalid UTF-8; they are echoed with U+FFFD, as a real node's encoder would.
Reply Reply::json(const Json& value, int status) {
    return Reply{.status = status, .body = value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reply Reply::text(std::string body, int status, std::string content_type) {
    return Reply{.status = status, .body = std::move(body), .content_type = std::move(content_type)};
}

FakeComputeNode::FakeComputeNode() {
    install_defaults();
    m_analysis = std::make_unique<AnalysisRoutes>(*this);
    auto& server = m_server.server();
    const auto plain = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); };
    const auto reading = [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { serve(req, res, &reader); };
    server.Get(".*", plain);
    server.Post(".*", reading);
    server.Put(".*", reading);
    server.Patch(".*", reading);
    server.Delete(".*", reading);
}

FakeComputeNode::~FakeComputeNode() { stop(); }

void FakeComputeNode::start(int port) { m_server.start(port); }

void FakeComputeNode::stop() {
    {
        const std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_server.stop();
}

void FakeComputeNode::pause(std::chrono::milliseconds duration) const {
    std::unique_lock guard(m_mutex);
    m_wake.wait_for(guard, duration, [this] { return m_stopping; });
}

void FakeComputeNode::route(const std::string& method, const std::string& pattern, Handler handler) {
    const std::lock_guard guard(m_mutex);
    for (Route& existing : m_routes) {
        if (existing.method == method && existing.pattern == pattern) {
            existing.handler = std::move(handler);
            return;
        }
    }
    m_routes.push_back({method, pattern, std::move(handler)});
}

void FakeComputeNode::script(const std::string& method, const std::string& pattern, Reply reply) {
    const std::lock_guard guard(m_mutex);
    m_scripts.push_back({method, pattern, std::move(reply)});
}

std::vector<std::string> FakeComputeNode::unused_scripts() const {
    const std::lock_guard guard(m_mutex);
    std::vector<std::string> out;
    for (const Script& script : m_scripts)
        if (!script.used) out.push_back(script.method + " " + script.pattern);
    return out;
}

std::vector<Call> FakeComputeNode::journal() const {
    const std::lock_guard guard(m_mutex);
    return m_journal;
}

std::vector<Call> FakeComputeNode::calls(std::string_view method, std::string_view path) const {
    const std::lock_guard guard(m_mutex);
    std::vector<Call> out;
    for (const Call& call : m_journal)
        if (call.method == method && call.path == path) out.push_back(call);
    return out;
}

std::vector<Call> FakeComputeNode::unmatched() const {
    const std::lock_guard guard(m_mutex);
    return m_unmatched;
}

void FakeComputeNode::require_credential(std::string credential) {
    const std::lock_guard guard(m_mutex);
    m_credential = std::move(credential);
}

std::string FakeComputeNode::add_dataset(const std::string& name, const std::string& csv, bool has_units) {
    const std::lock_guard guard(m_mutex);
    Dataset dataset{.uuid = new_uuid(), .name = name, .file = upload_path(), .has_units = has_units};
    std::ofstream(dataset.file, std::ios::binary) << csv;
    digest::Hasher md5(digest::Algorithm::md5);
    md5.update(csv);
    dataset.md5 = md5.hex();
    const auto newlines = static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n'));
    dataset.row_count = count_rows(count_lines(newlines, csv.ends_with('\n'), csv.size()), has_units);
    m_datasets.push_back(dataset);
    return dataset.uuid;
}

bool FakeComputeNode::has_dataset(const std::string& uuid) const {
    const std::lock_guard guard(m_mutex);
    return std::any_of(m_datasets.begin(), m_datasets.end(), [&](const Dataset& d) { return d.uuid == uuid; });
}

Json FakeComputeNode::sidecar(const std::string& uuid) const {
    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets)
        if (d.uuid == uuid) return d.sidecar;
    return nullptr;
}

void FakeComputeNode::set_clusters(const std::string& dataset_uuid, Json entries) {
    const std::lock_guard guard(m_mutex);
    m_clusters[dataset_uuid] = std::move(entries);
}

Json FakeComputeNode::clusters(const std::string& dataset_uuid) const {
    const std::lock_guard guard(m_mutex);
    const auto it = m_clusters.find(dataset_uuid);
    return it == m_clusters.end() ? Json::array() : it->second;
}

void FakeComputeNode::set_trace(const std::string& dataset_uuid, const std::string& simulator_id, long long episode,
                                std::string csv) {
    const std::lock_guard guard(m_mutex);
    m_traces[{dataset_uuid, simulator_id, episode}] = std::move(csv);
}

// Called with the lock held.
std::string FakeComputeNode::new_uuid() {
    std::random_device device;
    std::mt19937_64 random(device() ^ (++m_counter));
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        int digit = static_cast<int>(random() % 16);
        if (i == 12) digit = 4;
        if (i == 16) digit = 8 + digit % 4;
        out += k_hex[digit];
    }
    return out;
}

// Called with the lock held.
fs::path FakeComputeNode::upload_path() { return m_dir.path() / ("upload-" + std::to_string(++m_counter) + ".csv"); }

bool FakeComputeNode::authorised(const Call& call) const {
    if (!m_credential || !call.path.starts_with("/ml/")) return true;
    // Look-ups are open; a trace is a look-up that the node guards like a change.
    if (call.method == "GET" && !call.path.starts_with("/ml/analysis/")) return true;
    return call.header("authorization") == "Bearer " + *m_credential;
}

void FakeComputeNode::serve(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* reader) {
    Call call;
    call.method = request.method;
    const std::size_t question = request.target.find('?');
    call.path = request.target.substr(0, question);
    if (question != std::string::npos) call.query = parse_query(std::string_view(request.target).substr(question + 1));
    for (const auto& [name, value] : request.headers) call.headers.emplace_back(lower(name), value);

    if (reader != nullptr && request.is_multipart_form_data()) {
        // Streamed part by part, so that uploads of any size use little memory.
        std::unique_ptr<std::ofstream> file;
        std::unique_ptr<digest::Hasher> md5;
        bool ends_with_newline = false;
        std::uint64_t newlines = 0;
        const auto finish_part = [&] {
            if (call.form.empty() || !call.form.back().is_file()) return;
            FormPart& part = call.form.back();
            if (md5) part.md5 = md5->hex();
            part.lines = count_lines(newlines, ends_with_newline, part.size);
            file.reset();
            md5.reset();
        };
        (*reader)(
            [&](const httplib::MultipartFormData& header) {
                finish_part();
                FormPart part{.name = header.name, .filename = header.filename, .content_type = header.content_type};
                if (part.is_file()) {
                    md5 = std::make_unique<digest::Hasher>(digest::Algorithm::md5);
                    newlines = 0;
                    ends_with_newline = false;
                    if (m_keep_uploads) {
                        const std::lock_guard guard(m_mutex);
                        part.saved = upload_path();
                        file = std::make_unique<std::ofstream>(part.saved, std::ios::binary);
                    }
                }
                call.form.push_back(std::move(part));
                return true;
            },
            [&](const char* data, std::size_t size) {
                FormPart& part = call.form.back();
                if (!part.is_file()) {
                    part.value.append(data, size);
                    return true;
                }
                part.size += size;
                md5->update(std::string_view(data, size));
                newlines += static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
                if (size > 0) ends_with_newline = data[size - 1] == '\n';
                if (file) file->write(data, static_cast<std::streamsize>(size));
                return true;
            });
        finish_part();
    } else if (reader != nullptr) {
        (*reader)([&](const char* data, std::size_t size) {
            call.body.append(data, size);
            return true;
        });
    } else {
        call.body = request.body;
    }

    const Reply reply = dispatch(call);
    if (reply.delay.count() > 0) pause(reply.delay);
    response.status = reply.status;
    if (!reply.cut_after) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    const std::size_t cut = std::min(*reply.cut_after, reply.body.size());
    auto body = std::make_shared<std::string>(reply.body);
    response.set_content_provider(body->size(), reply.content_type,
                                  [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= cut) return false;  // drops the connection
                                      return sink.write(body->data() + offset, cut - offset);
                                  });
}

Reply FakeComputeNode::dispatch(Call& call) {
    Handler handler;
    {
        const std::lock_guard guard(m_mutex);
        std::optional<Reply> scripted;
        for (Script& script : m_scripts) {
            if (script.used || (script.method != "*" && script.method != call.method)) continue;
            if (!std::regex_match(call.path, std::regex(script.pattern))) continue;
            script.used = true;
            scripted = script.reply;
            break;
        }
        for (const Route& route : m_routes) {
            std::smatch match;
            if (route.method != call.method || !std::regex_match(call.path, match, std::regex(route.pattern))) continue;
            for (std::size_t i = 1; i < match.size(); ++i) call.captures.push_back(decode(match[i].str(), false));
            handler = route.handler;
            break;
        }
        m_journal.push_back(call);
        if (scripted) return *scripted;
        if (!handler) {
            m_unmatched.push_back(call);
            return Reply::json(detail("Not Found"), 404);
        }
        if (!authorised(call)) return Reply::json(detail("Not authenticated"), 401);
    }
    return handler(call);
}

void FakeComputeNode::install_defaults() {
    const std::string id = "([^/]+)";
    route("GET", "/health", [](const Call&) { return Reply::json({{"status", "ok"}}); });
    route("POST", "/ml/datasets", [this](const Call& call) { return upload(call); });
    route("GET", "/ml/datasets", [this](const Call& call) { return datasets(call); });
    route("GET", "/ml/datasets/" + id + "/introspect", [this](const Call& call) { return introspect(call); });
    route("PATCH", "/ml/datasets/" + id + "/sidecar", [this](const Call& call) { return put_sidecar(call); });
    route("DELETE", "/ml/datasets/" + id, [this](const Call& call) { return delete_dataset(call); });
    route("GET", "/ml/activity-cluster/cache", [this](const Call& call) { return cluster_cache(call); });
    route("DELETE", "/ml/datasets/" + id + "/clusters", [this](const Call& call) { return delete_clusters(call); });
    route("GET", "/ml/analysis/" + id + "/" + id + "/trace", [this](const Call& call) { return trace(call); });
}

Reply FakeComputeNode::upload(const Call& call) {
    const FormPart* file = call.part("file");
    const FormPart* name = call.part("name");
    if (file == nullptr || !file->is_file() || name == nullptr) {
        return Reply::json(detail("a file and a name are required"), 422);
    }
    const FormPart* units = call.part("has_units");
    const FormPart* reuse = call.part("reuse_uuid");
    const bool has_units = units != nullptr && units->value == "true";

    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets) {
        if (d.name == name->value && (reuse == nullptr || reuse->value != d.uuid)) {
            return Reply::json(detail("A dataset named '" + d.name + "' already exists"), 422);
        }
    }
    Dataset dataset{.uuid = reuse != nullptr ? reuse->value : new_uuid(),
                    .name = name->value,
                    .file = file->saved,
                    .md5 = file->md5,
                    .row_count = count_rows(file->lines, has_units),
                    .has_units = has_units};
    std::erase_if(m_datasets, [&](const Dataset& d) { return d.uuid == dataset.uuid; });
    m_datasets.push_back(dataset);
    return Reply::json({{"uuid", dataset.uuid},
                        {"name", dataset.name},
                        {"content_md5", dataset.md5},
                        {"row_count", dataset.row_count}});
}

Reply FakeComputeNode::datasets(const Call& call) {
    const std::lock_guard guard(m_mutex);
    if (const auto name = call.param("name")) {
        for (const Dataset& d : m_datasets)
            if (d.name == *name) return Reply::json({{"uuid", d.uuid}});
        return Reply::json({{"uuid", nullptr}});
    }
    Json rows = Json::array();
    for (const Dataset& d : m_datasets) {
        rows.push_back({{"uuid", d.uuid}, {"name", d.name}, {"content_md5", d.md5}, {"row_count", d.row_count}});
    }
    return Reply::json({{"datasets", rows}});
}

Reply FakeComputeNode::introspect(const Call& call) {
    const std::lock_guard guard(m_mutex);
    for (const Dataset& d : m_datasets) {
        if (d.uuid != call.captures[0]) continue;
        std::ifstream in(d.file, std::ios::binary);
        std::string header_line, units_line, first_row;
        std::getline(in, header_line);
        if (d.has_units) std::getline(in, units_line);
        std::getline(in, first_row);
        const auto names = split_csv_line(header_line);
        const auto units = split_csv_line(units_line);
        const auto values = split_csv_line(first_row);
        Json columns = Json::object();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const Json unit = d.has_units && i < units.size() ? Json(units[i]) : Json(nullptr);
            const Json type =
                i < values.size() ? Json(is_number(values[i]) ? "Continuous" : "Discrete") : Json(nullptr);
            columns[names[i]] = {{"units", unit}, {"variable_type", type}};
        }
        return Reply::json({{"columns", columns}});
    }
    return Reply::json(detail("Dataset not found"), 404);
}

Reply FakeComputeNode::put_sidecar(const Call& call) {
    Json sidecar;
    try {
        sidecar = call.json();
    } catch (const Json::parse_error&) {
        return Reply::json(detail("the sidecar is not JSON"), 422);
    }
    const std::lock_guard guard(m_mutex);
    for (Dataset& d : m_datasets) {
        if (d.uuid != call.captures[0]) continue;
        d.sidecar = sidecar;
        Json answer = sidecar;
        answer["cycles"] = {{"count", 1}, {"short_dropped", 0}, {"min_cycle_duration", nullptr}};
        if (sidecar.is_object() && sidecar.contains("datetime_column") && !sidecar["datetime_column"].is_null()) {
            answer["datetime_sorted"] = {{"rows_moved", 0}};
        }
        return Reply::json(answer);
    }
    return Reply::json(detail("Dataset not found"), 404);
}

Reply FakeComputeNode::delete_dataset(const Call& call) {
    const std::lock_guard guard(m_mutex);
    const std::string uuid = call.captures[0];
    if (std::erase_if(m_datasets, [&](const Dataset& d) { return d.uuid == uuid; }) == 0) {
        return Reply::json(detail("Dataset not found"), 404);
    }
    m_clusters.erase(uuid);
    return Reply::json({{"deleted", uuid}});
}

Reply FakeComputeNode::cluster_cache(const Call& call) {
    const std::lock_guard guard(m_mutex);
    const auto it = m_clusters.find(call.param("dataset_uuid").value_or(""));
    return Reply::json({{"entries", it == m_clusters.end() ? Json::array() : it->second}});
}

Reply FakeComputeNode::delete_clusters(const Call& call) {
    // A slot is compared as JSON values, so seeded entries of any shape never fail the request.
    const auto categorical = call.param("categorical_variable");
    const auto count_text = call.param("n_clusters");
    Json count = nullptr;
    if (count_text) {
        try {
            count = Json::parse(*count_text);
        } catch (const Json::parse_error&) {
        }
        if (!count.is_number_integer()) return Reply::json(detail("n_clusters must be a whole number"), 422);
    }
    const Json slot{{"lens", call.param("lens") ? Json(*call.param("lens")) : Json(nullptr)},
                    {"categorical_variable", categorical ? Json(*categorical) : Json(nullptr)},
                    {"n_clusters", count}};
    const auto member = [](const Json& entry, const char* key) {
        return entry.is_object() && entry.contains(key) ? entry.at(key) : Json(nullptr);
    };

    const std::lock_guard guard(m_mutex);
    const auto it = m_clusters.find(call.captures[0]);
    if (it == m_clusters.end() || !it->second.is_array()) return Reply::json({{"deleted", false}});
    Json kept = Json::array();
    bool deleted = false;
    for (const Json& entry : it->second) {
        const bool same = member(entry, "lens") == slot["lens"] &&
                          member(entry, "categorical_variable") == slot["categorical_variable"] &&
                          member(entry, "n_clusters") == slot["n_clusters"];
        deleted = deleted || same;
        if (!same) kept.push_back(entry);
    }
    it->second = kept;
    return Reply::json({{"deleted", deleted}});
}

Reply FakeComputeNode::trace(const Call& call) {
    const std::lock_guard guard(m_mutex);
    const std::string episode = call.param("episodes").value_or("");
    long long index = -1;
    try {
        index = std::stoll(episode);
    } catch (const std::exception&) {
        return Reply::json(detail("episodes must be a whole number"), 422);
    }
    const auto it = m_traces.find({call.captures[0], call.captures[1], index});
    if (it == m_traces.end()) return Reply::json(detail("episode " + episode + " has no analysis"), 409);
    return Reply::text(it->second, 200, "text/csv");
}

}  // namespace tarvo_fakes
