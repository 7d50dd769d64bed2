/*
 * Keeps every platform's session in one JSON object keyed by address. read_all() parses it
 * leniently, store() replaces one entry, and write_all() writes the whole object back or deletes
 * the file once it is empty. Writers take the file's SavedFileLock around that read-modify-write,
 * so concurrent runs do not drop each other's entries; load() reads without the lock.
 */
#include "tarvo_api/auth/session.hpp"

#include <optional>
#include <string>

#include "files/files.hpp"
#include "files/lock.hpp"
#include "pytext/ordered_json.hpp"

namespace tarvo_api::auth::session {
namespace {

using Json = pytext::ordered_json;

// A damaged file holds no usable session; the next save replaces it. One
// that cannot be read is files::FileNotReadable: it may hold other
// platforms' sessions, which a save must not lose.
Json read_all() {
    const std::optional<std::string> text = files::read_if_present(session_file());
    if (!text) return Json::object();
    try {
        Json all = Json::parse(*text);
        // A parseable file whose top level is not an object, such as a list, counts as damaged
        // too.
        return all.is_object() ? all : Json::object();
    } catch (const Json::exception&) {
        return Json::object();
    }
}

void write_all(const Json& all) {
    // With no sessions left, the file is deleted rather than kept as {}.
    if (all.empty()) {
        files::remove_file(session_file());
        return;
    }
    files::write_atomically(session_file(), all.dump(2) + "\n");
}

// Saves the session for this address; the caller holds the lock.
void store(std::string_view api_url, const Session& session) {
    Json all = read_all();
    all[std::string(api_url)] = {{"access_token", session.access_token},
                                 {"refresh_token", session.refresh_token},
                                 {"expires_at", session.expires_at}};
    write_all(all);
}

}  // namespace

std::filesystem::path session_file() { return files::home_dir() / ".tarvo" / "session.json"; }

std::optional<Session> load(std::string_view api_url) {
    const Json all = read_all();
    const auto it = all.find(std::string(api_url));
    if (it == all.end() || !it->is_object()) return std::nullopt;
    const Json& entry = *it;
    const auto text = [&](const char* key) {
        const auto member = entry.find(key);
        return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
    };
    Session session{.access_token = text("access_token"), .refresh_token = text("refresh_token")};
    // A missing or non-integer expires_at stays 0, which means unknown.
    if (const auto expires = entry.find("expires_at"); expires != entry.end() && expires->is_number_integer()) {
        session.expires_at = expires->get<long long>();
    }
    // An entry without an access token counts as no session, even when it has a refresh token.
    if (session.access_token.empty()) return std::nullopt;
    return session;
}

void check_savable() {
    // Called only for what it throws; the result is dropped.
    read_all();
    files::check_savable(session_file());
}

void save(std::string_view api_url, const Session& session) {
    const files::SavedFileLock lock(session_file());
    store(api_url, session);
}

std::optional<Session> renew_once(std::string_view api_url, const Session& used,
                                  const std::function<Session()>& renew) {
    // The lock is held across renew(), so other runs wait out the network call before they re-read
    // the file.
    const files::SavedFileLock lock(session_file());
    std::optional<Session> saved = load(api_url);
    // Runs A and B both hold token X; A renews it to Y, then B loads Y, which differs from X, and
    // returns Y without calling renew().
    if (!saved || saved->access_token != used.access_token || saved->refresh_token != used.refresh_token) return saved;
    Session renewed = renew();
    store(api_url, renewed);
    return renewed;
}

bool remove(std::string_view api_url) {
    if (!files::read_if_present(session_file())) return false;  // nothing to lock: no folder is made
    const files::SavedFileLock lock(session_file());
    Json all = read_all();
    if (all.erase(std::string(api_url)) == 0) return false;
    write_all(all);
    return true;
}

}  // namespace tarvo_api::auth::session
