#pragma once

// Places that refuse what the system asks of them, for tests of how it says
// so: work done without privileges (root is refused no file), and a folder
// seen read-only. The tests run as root, or as a user other than root: the
// unit tests then as root of a user namespace that maps the user's
// subordinate ids where they have some (see e2e/netns), else as the user; the
// end-to-end ones as root of a user namespace where no other user exists.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_test {

inline constexpr uid_t k_nobody = 65534;  // its group has the same id

// Runs `work` in a child process as "nobody" (so that permissions hold even
// for root), or as this user where it is not root, and returns its exit
// status; 125 when privileges could not be dropped, 126 when `work` threw.
int as_nobody(const std::function<int()>& work);

// Runs `steps` one after the other as "nobody" (in one child process, as
// as_nobody does) and returns, for each, the text of the error it threw, or
// "(done)" when it threw none. Throws std::runtime_error when the child
// could not run them.
std::vector<std::string> errors_as_nobody(const std::vector<std::function<void()>>& steps);

// Runs `steps` as errors_as_nobody does, with privileges, in a child process
// that sees `folder` read-only (a mount namespace of its own); nothing when
// such a mount cannot be made here.
std::optional<std::vector<std::string>> errors_on_read_only(const std::filesystem::path& folder,
                                                            const std::vector<std::function<void()>>& steps);

// The words that run a command (its own words follow) in a mount namespace
// of its own where `folder` is read-only; nothing when such a mount cannot be
// made here.
std::optional<std::vector<std::string>> read_only_view(const std::filesystem::path& folder);

// Whether this process can give a file to another user and then become
// "nobody", so that the file is not its own: as root, where nobody exists.
bool another_user_here();

// Gives `path`, and everything under it (links not followed), to "nobody"
// when this process is root; a process that is not root keeps its own.
void give_to_nobody(const std::filesystem::path& path);

// What runs a command as this user stripped of every capability (setpriv)
// when this process is root, so that permission bits hold for it as for any
// user; nothing otherwise. The command's own words follow.
std::vector<std::string> without_privileges();

}  // namespace tarvo_test

// Skips the test, with the reason, where there is no other user to own what
// this one may not read (see another_user_here).
#define TARVO_REQUIRE_ANOTHER_USER()                                                                            \
    do {                                                                                                        \
        if (!::tarvo_test::another_user_here())                                                                 \
            GTEST_SKIP() << "no other user here: run as root, or as a user with subordinate ids (/etc/subuid)"; \
    } while (0)
