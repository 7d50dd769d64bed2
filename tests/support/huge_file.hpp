#pragma once

// A file too big to read in any test's time (sparse, so it takes no room):
// work that reads it is still busy whenever a stop comes, so a stop can be
// made to land in the middle of it without guessing at timing.

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarvo_test {

void make_huge_file(const std::filesystem::path& path);

// Whether a folder made in `folder` holds a file with bytes in it: an archive under way.
bool written_into(const std::filesystem::path& folder);

// Whether a process this user may look into has `file` open: another
// program's work that reads it has begun. Its output can come much later: a
// compressor takes in megabytes of a sparse file before it writes a byte.
bool being_read(const std::filesystem::path& file);

// Makes the huge file `big_file` and requests a stop
// (exits::request_interrupt) once the work that reads it has written bytes
// into a file in a folder made in `watched`: the stop then lands while the
// huge file is read, when it sorts before the rest. Should the work go on
// regardless, the huge file is cut short after a generous wait, so the work
// ends and the test fails instead of hanging; and while this lives no file
// grows past 8 GiB, so the work cannot fill the disk either.
class StopWhileReading {
public:
    StopWhileReading(std::filesystem::path big_file, std::filesystem::path watched);
    // Clears the stop request, whether or not it was made.
    ~StopWhileReading();
    StopWhileReading(const StopWhileReading&) = delete;
    StopWhileReading& operator=(const StopWhileReading&) = delete;

private:
    void watch();

    std::filesystem::path m_big_file;
    std::filesystem::path m_watched;
    rlimit m_file_size_before{};
    struct sigaction m_too_big_before {};
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_done = false;
    std::thread m_watcher;
};

}  // namespace tarvo_test
