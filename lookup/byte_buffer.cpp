#include "byte_buffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#endif

namespace lookup {
namespace {

#if defined(__linux__)

// The size of a transparent huge page, or 0 where the kernel has none.
std::size_t huge_page_size() {
    static const std::size_t size = [] {
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::size_t value = 0;
        return file >> value ? value : 0;
    }();
    return size;
}

// Anonymous memory for `size` bytes that starts on a huge-page boundary, advised for huge pages,
// and the length mapped; nullptr where the kernel has no huge pages or `size` fills none.
std::byte* map_for_huge_pages(std::size_t size, std::size_t& length) {
    const std::size_t huge = huge_page_size();
    if (huge == 0 || size < huge) {
        return nullptr;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size > std::numeric_limits<std::size_t>::max() - huge - page) {
        throw std::bad_alloc();
    }
    length = (size + page - 1) / page * page;

    // Map a huge page more than needed, keep an aligned stretch and give the rest back at once.
    const std::size_t reserved = length + huge;
    void* const start =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    void* aligned = start;
    std::size_t space = reserved;
    std::align(huge, length, aligned, space);
    auto* const first = static_cast<std::byte*>(start);
    auto* const bytes = static_cast<std::byte*>(aligned);
    if (bytes != first) {
        munmap(first, static_cast<std::size_t>(bytes - first));
    }
    if (space != length) {
        munmap(bytes + length, space - length);
    }
    // Only advice: where huge pages are switched off, ordinary pages serve.
    madvise(bytes, length, MADV_HUGEPAGE);
    return bytes;
}

void unmap(std::byte* bytes, std::size_t length) noexcept { munmap(bytes, length); }

#else

// Elsewhere the heap serves every size.
std::byte* map_for_huge_pages(std::size_t, std::size_t&) { return nullptr; }
void unmap(std::byte*, std::size_t) noexcept {}

#endif

}  // namespace

byte_buffer allocate_bytes(std::size_t size) {
    std::size_t length = 0;
    if (std::byte* const mapped = map_for_huge_pages(size, length)) {
        return byte_buffer(mapped, byte_buffer_deleter{length});
    }
    // The non-throwing form, so that a sanitizer's allocator reports a refusal as bad_alloc too
    // instead of ending the program.
    std::byte* const bytes = new (std::nothrow) std::byte[size];
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return byte_buffer(bytes);
}

void byte_buffer_deleter::operator()(std::byte* bytes) const noexcept {
    if (mapped_length != 0) {
        unmap(bytes, mapped_length);
    } else {
        delete[] bytes;
    }
}

}  // namespace lookup
