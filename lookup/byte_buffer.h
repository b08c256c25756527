#pragma once

#include <cstddef>
#include <memory>

namespace lookup {

// Frees what allocate_bytes gave, the way it was got.
struct byte_buffer_deleter {
    // Length of the system mapping the bytes lie in, or 0 when they came from the heap.
    std::size_t mapped_length = 0;
    // Whether the heap placed them on a page.
    bool page_aligned = false;
    void operator()(std::byte* bytes) const noexcept;
};

using byte_buffer = std::unique_ptr<std::byte[], byte_buffer_deleter>;

// `size` uninitialised bytes. Where the system has huge pages and `huge_page_advice` is on, a
// large buffer is placed so that it can get them: filling it from a file then takes a fraction
// of the page faults. Otherwise a buffer of 2 MiB or more starts on a page, where the kernel
// copies into it fastest. Throws std::bad_alloc when the memory cannot be had.
[[nodiscard]] byte_buffer allocate_bytes(std::size_t size, bool huge_page_advice = true);

// The size of the huge pages that large buffers are placed for, or 0 where the system gives none.
[[nodiscard]] std::size_t huge_page_size();

}  // namespace lookup
