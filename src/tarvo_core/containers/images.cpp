/*
 * Turns image reference texts into the (repository, tag) pairs that the container code compares,
 * and lists the node's images. IMAGES reads a comma-separated setting or falls back to the
 * built-in names. split_ref checks a reference, peels off a digest after '@' and then a tag after
 * a final ':' that follows every '/', and passes the name to normalize_repository so that Docker
 * Hub spellings collapse to one short form. repo_digest runs the wanted reference through
 * split_ref and each RepoDigests entry through the same normalisation, so both sides are compared
 * in one form.
 */
#include "tarvo_core/containers/images.hpp"
#include "pytext/str.hpp"

#include <optional>
#include <stdexcept>

#include "tarvo_core/settings.hpp"

namespace tarvo_core::containers::images {
namespace {

// Used, in this order, only when the node images setting is absent; a setting that is present but
// empty yields an empty list instead.
constexpr std::string_view k_builtin_images[] = {"rizazere/ddm-compute", "rizazere/ddm-base"};

bool is_reference_text(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        // Rejects any control byte, the space and DEL; bytes above 0x7f pass because the cast to
        // unsigned char keeps them above ' '.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> IMAGES() {
    std::vector<std::string> out;
    const std::optional<std::string> configured = settings::node_images();
    if (!configured) {
        for (const std::string_view name : k_builtin_images) out.emplace_back(name);
        return out;
    }
    // Example: " a , ,b" gives ["a", "b"]: pieces that are empty after trimming are dropped, and
    // the last piece is taken when no comma follows it.
    std::string_view rest = *configured;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string name(pytext::ascii_trim(rest.substr(0, comma)));
        if (!name.empty()) out.push_back(std::move(name));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// The tag is the build's version text, the same value that debug reports as the client version.
std::string get_tag() { return TARVO_VERSION; }

std::string normalize_repository(std::string_view repository) {
    // Only the first matching host prefix is stripped, and "index.docker.io/" never matches the
    // shorter prefix by accident. "library/" is then dropped only when a single segment follows
    // it, so "docker.io/library/redis" becomes "redis" but "docker.io/library/a/b" keeps
    // "library/a/b".
    for (const std::string_view host : {"docker.io/", "index.docker.io/"}) {
        if (repository.substr(0, host.size()) == host) {
            repository.remove_prefix(host.size());
            constexpr std::string_view k_library = "library/";
            if (repository.substr(0, k_library.size()) == k_library &&
                repository.find('/', k_library.size()) == std::string_view::npos)
                repository.remove_prefix(k_library.size());
            break;
        }
    }
    return std::string(repository);
}

std::pair<std::string, std::string> split_ref(std::string_view text) {
    if (!is_reference_text(text)) throw std::invalid_argument("not an image reference: '" + std::string(text) + "'");
    std::string_view name = text;
    std::string digest;
    // The digest is split off first, so the colon inside "sha256:..." is never read as a tag.
    if (const auto at = name.find('@'); at != std::string_view::npos) {
        digest = std::string(name.substr(at + 1));
        name = name.substr(0, at);
    }
    std::string tag;
    // A colon before the last "/" belongs to a registry's port, not a tag.
    const auto colon = name.rfind(':');
    const auto slash = name.rfind('/');
    // Example: "localhost:5000/app" has its colon before the last slash, so it is untagged and
    // becomes ("localhost:5000/app", "latest"); "app:1.2" yields the tag "1.2".
    const bool tagged = colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash);
    if (tagged) {
        tag = std::string(name.substr(colon + 1));
        name = name.substr(0, colon);
    }
    // Rejects an empty name, a trailing slash, a written but empty tag ("app:") and an '@' with
    // nothing after it.
    if (name.empty() || name.back() == '/' || (tagged && tag.empty()) ||
        (text.find('@') != std::string_view::npos && digest.empty()))
        throw std::invalid_argument("not an image reference: '" + std::string(text) + "'");
    // A written tag wins over a digest: "app:1@sha256:x" gives the tag "1". Without a tag the
    // digest stands in, and without either the tag is "latest".
    if (tag.empty()) tag = digest.empty() ? "latest" : digest;
    return {normalize_repository(name), tag};
}

std::optional<std::string> repo_digest(const pytext::ordered_json& attrs, std::string_view ref) {
    // A bad ref throws std::invalid_argument from split_ref. A missing or non-array RepoDigests,
    // non-string entries and entries without '@' yield nothing rather than an error. The first
    // entry whose repository matches wins, and the text after its '@' is returned.
    const std::string repository = split_ref(ref).first;
    const auto digests = attrs.find("RepoDigests");
    if (digests == attrs.end() || !digests->is_array()) return std::nullopt;
    for (const auto& entry : *digests) {
        if (!entry.is_string()) continue;
        const std::string& text = entry.get_ref<const std::string&>();
        const auto at = text.find('@');
        if (at == std::string::npos) continue;
        if (normalize_repository(std::string_view(text).substr(0, at)) == repository) return text.substr(at + 1);
    }
    return std::nullopt;
}

}  // namespace tarvo_core::containers::images
