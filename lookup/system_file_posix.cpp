#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system_file.h"

namespace lookup {
namespace {

constexpr std::intptr_t closed = -1;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

// Non-blocking, so that a pipe chosen in the dialog cannot hold the open up before it is turned
// away; regular files ignore the flag when read.
system_file::system_file(const std::filesystem::path& path, std::error_code& code)
    : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    code.clear();
    struct stat status {};
    if (handle_ == closed || ::fstat(static_cast<int>(handle_), &status) != 0) {
        code = last_error();
    } else if (S_ISDIR(status.st_mode)) {
        code = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(status.st_mode)) {
        code = std::make_error_code(std::errc::not_supported);
    } else {
        size_ = static_cast<std::uint64_t>(status.st_size);
        return;
    }
    if (handle_ != closed) {
        ::close(static_cast<int>(handle_));
        handle_ = closed;
    }
}

system_file::~system_file() {
    if (handle_ != closed) {
        ::close(static_cast<int>(handle_));
    }
}

bool system_file::reads_side_by_side() noexcept { return true; }

// Nothing here ends another thread's read: it ends when the medium answers, or with the process
// where the file system lets a killed process go, as the kernel's own network file systems do and
// FUSE servers that answer the kernel's interrupt.
void system_file::cancel_reads() noexcept {}

read_result system_file::read_at(std::span<std::byte> into, std::uint64_t offset) noexcept {
    const ssize_t count =
        ::pread(static_cast<int>(handle_), into.data(), into.size(), static_cast<off_t>(offset));
    if (count < 0) {
        return {0, last_error()};
    }
    return {static_cast<std::size_t>(count), {}};
}

}  // namespace lookup
