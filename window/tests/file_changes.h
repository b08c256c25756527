#pragma once

// What the faults tests do to a chosen file that only POSIX systems can do: take its read
// permission away, put a named pipe in its place. Elsewhere they say they could not.

#include <filesystem>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

// Whether the system has the permissions, named pipes and links these changes need.
#if defined(__unix__)
inline constexpr bool posix_files = true;
#else
inline constexpr bool posix_files = false;
#endif

// While it lives, the file cannot be opened for reading. Root reads whatever the mode says, so
// root takes an ordinary user's permissions meanwhile.
class Unreadable {
public:
    explicit Unreadable([[maybe_unused]] const std::filesystem::path& path) {
#if defined(__unix__)
        if (::chmod(path.c_str(), 0) != 0) return;
        if (geteuid() == 0) dropped_ = ::seteuid(65534) == 0;
        if (const int fd = ::open(path.c_str(), O_RDONLY); fd >= 0) {
            ::close(fd);
        } else {
            in_force_ = errno == EACCES;
        }
#endif
    }
    ~Unreadable() {
#if defined(__unix__)
        // The rest of the suite would run as nobody.
        if (dropped_ && ::seteuid(0) != 0) std::abort();
#endif
    }
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

    // Whether an open really fails for lack of permission.
    [[nodiscard]] bool in_force() const { return in_force_; }

private:
    bool dropped_ = false;
    bool in_force_ = false;
};

// A named pipe at `path` while it lives, held open for writing so that no open of it can block.
class NamedPipe {
public:
    explicit NamedPipe([[maybe_unused]] const std::filesystem::path& path) {
#if defined(__unix__)
        if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
#endif
    }
    ~NamedPipe() {
#if defined(__unix__)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    [[nodiscard]] bool made() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
