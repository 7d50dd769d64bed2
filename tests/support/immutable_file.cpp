/*
 * Marks a path immutable on construction and clears the mark on destruction, only when setting it
 * worked; both go through the file system's flag ioctls.
 */
#include "support/immutable_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvo_test {

ImmutableFile::ImmutableFile(const std::filesystem::path& path) : m_path(path) { m_set = set(true); }

ImmutableFile::~ImmutableFile() {
    if (m_set) set(false);
}

bool ImmutableFile::set(bool immutable) const {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Reads the flags first, so that only the immutable bit changes and every other flag stays
        // as it was.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace tarvo_test
