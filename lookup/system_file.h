#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "slice_read.h"

namespace lookup {

// A regular file opened for reading at offsets, and its length when it was opened. Closed when
// it goes.
class system_file final : public positioned_reader {
public:
    // On failure `code` says why, also for a directory, a pipe or a device, and nothing is open.
    system_file(const std::filesystem::path& path, std::error_code& code);
    ~system_file() override;

    // Whether several threads reading one file here are faster than one.
    [[nodiscard]] static bool reads_side_by_side() noexcept;

    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    read_result read_at(std::span<std::byte> into, std::uint64_t offset) noexcept override;
    // Ends the reads under way in other threads where the system can; they then fail. Elsewhere
    // they end when the medium delivers.
    void cancel_reads() noexcept;

private:
    // A file descriptor, or a Windows handle.
    std::intptr_t handle_;
    std::uint64_t size_ = 0;
};

}  // namespace lookup
