#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "read_options.h"

namespace lookup {

// What one positioned read did: the bytes it moved, 0 at the file's end, or the error it met.
struct read_result {
    std::size_t count = 0;
    std::error_code error;
};

// A file read at given offsets, so that several threads can read it at once.
class positioned_reader {
public:
    positioned_reader() = default;
    positioned_reader(const positioned_reader&) = delete;
    positioned_reader& operator=(const positioned_reader&) = delete;
    virtual ~positioned_reader() = default;

    // Reads at most into.size() bytes at `offset`; called from several threads at once.
    virtual read_result read_at(std::span<std::byte> into, std::uint64_t offset) noexcept = 0;
};

// Slices are whole multiples of a huge page, so that no two threads fault in the same one.
inline constexpr std::size_t slice_alignment = std::size_t{2} << 20;
// Smaller images are read by the caller alone: starting threads would cost more than they save.
inline constexpr std::size_t sliced_from = std::size_t{8} << 20;
// Slices beyond one a thread are handed out to whichever thread is done first, so that a thread
// whose pages come slowly holds up no one.
inline constexpr std::size_t largest_slice = std::size_t{16} << 20;

// Fills `image` with the file's first image.size() bytes: a large image in slices, each thread
// reading one of its own and then the next that no one has taken; the caller reads the slices of
// the threads that cannot be started; counts the bytes into options.progress. Returns, once every
// thread has ended, the error of the first slice that failed: errc::io_error where the file ended
// before the image did, errc::operation_canceled where it stopped and no slice failed.
[[nodiscard]] std::error_code read_slices(positioned_reader& file, std::span<std::byte> image,
                                          const read_options& options);

}  // namespace lookup
