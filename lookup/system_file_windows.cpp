#include <windows.h>

#include <algorithm>
#include <limits>

#include "system_file.h"

namespace lookup {
namespace {

std::error_code last_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

HANDLE open_for_reading(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

system_file::system_file(const std::filesystem::path& path, std::error_code& code)
    : handle_(reinterpret_cast<std::intptr_t>(open_for_reading(path))) {
    code.clear();
    FILE_STANDARD_INFO info{};
    if (native(handle_) == INVALID_HANDLE_VALUE) {
        code = last_error();
        return;
    }
    if (::GetFileType(native(handle_)) != FILE_TYPE_DISK) {
        code = std::make_error_code(std::errc::not_supported);
    } else if (!::GetFileInformationByHandleEx(native(handle_), FileStandardInfo, &info,
                                               sizeof info)) {
        code = last_error();
    } else if (info.Directory) {
        code = std::make_error_code(std::errc::is_a_directory);
    } else {
        size_ = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
        return;
    }
    ::CloseHandle(native(handle_));
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

system_file::~system_file() {
    if (native(handle_) != INVALID_HANDLE_VALUE) {
        ::CloseHandle(native(handle_));
    }
}

// Under Wine, measured, slices read side by side took a third longer than one loop, with
// overlapped reads as with these.
bool system_file::reads_side_by_side() noexcept { return false; }

// Calls off the reads under way in every thread, stalled ones on a share too, so that a read given
// up ends before the share answers. One that begins just after is left to end as the medium lets
// it, or with the process, whose end cancels its threads' reads.
void system_file::cancel_reads() noexcept { ::CancelIoEx(native(handle_), nullptr); }

// The offset given with each read makes it positioned, as pread is.
read_result system_file::read_at(std::span<std::byte> into, std::uint64_t offset) noexcept {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(into.size(), std::numeric_limits<DWORD>::max()));
    DWORD count = 0;
    if (!::ReadFile(native(handle_), into.data(), wanted, &count, &position)) {
        switch (::GetLastError()) {
            case ERROR_HANDLE_EOF:
                return {};
            case ERROR_OPERATION_ABORTED:  // by cancel_reads
                return {0, std::make_error_code(std::errc::operation_canceled)};
            default:
                return {0, last_error()};
        }
    }
    return {count, {}};
}

}  // namespace lookup
