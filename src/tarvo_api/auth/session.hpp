#pragma once

// The saved sign-in sessions, one per platform address, in
// ~/.tarvo/session.json (mode 0600). A session is only ever used for the
// address it was issued for, so a token never reaches another platform.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_api::auth::session {

struct Session {
    std::string access_token;
    std::string refresh_token;  // empty when the provider gave none
    long long expires_at = 0;   // seconds since the epoch; 0 when unknown
};

std::filesystem::path session_file();

// The session for this platform address; absent when there is none (no
// file, or a damaged one). A file that is there but cannot be read is
// files::FileNotReadable, here and in every call below.
std::optional<Session> load(std::string_view api_url);

// Throws what save() would throw if it were called now (a session file that
// cannot be read, an unsafe folder, a session file that is not a regular
// file, a folder that takes no files), so a sign-in is never completed only
// to be lost.
void check_savable();

// Saves (replaces) the session for this platform address. Concurrent runs
// take turns, so none loses another's session.
void save(std::string_view api_url, const Session& session);

// Renews the session `used` for this address once, however many runs find it
// expired together: under the session file's lock the saved session is read
// again, and only while it is still `used` is `renew()` called and its
// session saved. Otherwise another run has renewed it (that session is the
// answer) or signed out (absent).
std::optional<Session> renew_once(std::string_view api_url, const Session& used, const std::function<Session()>& renew);

// Forgets the session for this address; true when there was one. The file
// goes when it holds no session any more.
bool remove(std::string_view api_url);

}  // namespace tarvo_api::auth::session
