#include "byte_buffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <limits>
#include <string>

// Poisons and unpoisons memory for AddressSanitizer, and does nothing in other builds.
#include <sanitizer/asan_interface.h>
#endif

namespace lookup {
namespace {

// From this size on a buffer is worth memory of its own: the size of a huge page on x86-64.
constexpr std::size_t large_size = std::size_t{2} << 20;

#if defined(__linux__)

std::size_t page_size() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t read_number(const char* path) {
    std::ifstream file(path);
    std::size_t value = 0;
    return file >> value ? value : 0;
}

// The size of a transparent huge page, or 0 where the kernel has none or has them switched off.
std::size_t kernel_huge_page_size() {
    static const std::size_t size = [] {
        std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string setting;
        std::getline(enabled, setting);
        const std::size_t huge = read_number("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        const std::size_t page = page_size();
        const bool usable = setting.find("[never]") == std::string::npos && huge > page &&
                            std::has_single_bit(huge) && huge % page == 0;
        return usable ? huge : 0;
    }();
    return size;
}

// Anonymous memory for `size` bytes that starts on a huge-page boundary, advised for huge pages,
// and the length mapped; nullptr where the kernel has no huge pages, `size` fills none, or the
// mapping is refused, so that the heap can still try.
std::byte* map_for_huge_pages(std::size_t size, std::size_t& length) {
    const std::size_t huge = kernel_huge_page_size();
    if (huge == 0 || size < huge) {
        return nullptr;
    }
    const std::size_t page = page_size();
    if (size > std::numeric_limits<std::size_t>::max() - huge) {
        return nullptr;
    }
    length = (size + page - 1) / page * page;

    // Mappings start on a page, so a huge page less one page more than needed holds an aligned
    // stretch; the rest is given back at once.
    const std::size_t reserved = length + huge - page;
    void* const start =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return nullptr;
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
    // Only advice: where the kernel has none to give, ordinary pages serve.
    madvise(bytes, length, MADV_HUGEPAGE);
    // The page's tail past the bytes is no one's, as a heap block's red zone is.
    ASAN_POISON_MEMORY_REGION(bytes + size, length - size);
    return bytes;
}

void unmap(std::byte* bytes, std::size_t length) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(bytes, length);
    munmap(bytes, length);
}

#else

// Elsewhere the heap serves every size, on pages of 4 KiB.
std::size_t page_size() { return 4096; }
std::size_t kernel_huge_page_size() { return 0; }
std::byte* map_for_huge_pages(std::size_t, std::size_t&) { return nullptr; }
void unmap(std::byte*, std::size_t) noexcept {}

#endif

}  // namespace

std::size_t huge_page_size() { return kernel_huge_page_size(); }

byte_buffer allocate_bytes(std::size_t size, bool huge_page_advice) {
    std::size_t length = 0;
    if (huge_page_advice) {
        if (std::byte* const mapped = map_for_huge_pages(size, length)) {
            return byte_buffer(mapped, byte_buffer_deleter{length});
        }
    }
    // The non-throwing forms, so that a sanitizer's allocator reports a refusal as bad_alloc too
    // instead of ending the program. A buffer smaller than a huge page is left where the heap
    // puts it: aligning it costs more than its copy gains.
    const bool page_aligned = size >= large_size;
    void* const bytes = page_aligned
                            ? ::operator new[](size, std::align_val_t{page_size()}, std::nothrow)
                            : ::operator new[](size, std::nothrow);
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return byte_buffer(static_cast<std::byte*>(bytes), byte_buffer_deleter{0, page_aligned});
}

void byte_buffer_deleter::operator()(std::byte* bytes) const noexcept {
    if (mapped_length != 0) {
        unmap(bytes, mapped_length);
    } else if (page_aligned) {
        ::operator delete[](bytes, std::align_val_t{page_size()});
    } else {
        ::operator delete[](bytes);
    }
}

}  // namespace lookup
