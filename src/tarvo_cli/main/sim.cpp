#include "tarvo_cli/main/sim.hpp"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "files/files.hpp"
#include "pytext/str.hpp"
#include "tarvo_cli/main/sim_template.hpp"

namespace tarvo_cli::main::sim {
namespace {

// Enough to see why a simulator stopped without burying the message above it.
constexpr std::size_t k_tail_lines = 20;

// The text of a TOML basic string (between its quotes).
std::string toml_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// A name that makes one folder: not empty, no "/", not "." or "..", no NUL.
void check_folder_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw CreateError("'" + name + "' can't be the name of a sim: it must be a folder name, without '/'");
}

}  // namespace

std::filesystem::path create(const std::string& name, const std::string& description, const std::string& location,
                             bool is_docker) {
    check_folder_name(name);
    std::filesystem::path folder = files::expand_user(location.empty() ? "." : location) / name;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)) &&
        !(std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error)))
        throw CreateError(folder.string() + " already exists; choose another name or location");
    std::filesystem::create_directories(folder);
    for (const files::EmbeddedFile& file : sim_template::files()) {
        if (file.name == "Dockerfile" && !is_docker) continue;
        std::string content(file.content);
        if (file.name == "pyproject.toml") {
            content = replaced(std::move(content), "{{name}}", toml_escaped(name));
            content = replaced(std::move(content), "{{description}}", toml_escaped(description));
        } else if (file.name == "README.md") {
            content = replaced(std::move(content), "{{name}}", name);
            content = replaced(std::move(content), "{{description}}", description);
        }
        const std::filesystem::path path = folder / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) throw std::system_error(errno, std::generic_category(), "could not write " + path.string());
    }
    return folder;
}

void check_serving(std::string_view address, double timeout_s, const GiveUp& give_up) {
    tarvo_core::networking::sim::sim_server_util::check_serving(address, timeout_s, give_up);
}

std::string _tail(std::string_view log) {
    std::vector<std::string_view> lines = pytext::splitlines(pytext::rstrip(log));
    while (!lines.empty() && pytext::is_blank(lines.front())) lines.erase(lines.begin());
    const std::size_t first = lines.size() > k_tail_lines ? lines.size() - k_tail_lines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (!tail.empty()) tail += '\n';
        tail += pytext::rstrip(lines[i]);
    }
    return tail;
}

}  // namespace tarvo_cli::main::sim
