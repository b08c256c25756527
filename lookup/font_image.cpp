#include "font_image.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace lookup {
namespace {

constexpr std::size_t glyph_step_offset = 176;
constexpr std::size_t base_adjust_offset = 178;

[[noreturn]] void fail_read(const std::filesystem::path& path, std::error_code code) {
    throw std::filesystem::filesystem_error("cannot read font file", path, code);
}

std::error_code last_error_or(std::errc fallback) {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(fallback);
}

std::uint8_t header_byte(const font_image& image, std::size_t offset) {
    const auto bytes = image.bytes();
    if (bytes.size() <= offset) {
        throw missing_header_byte(offset);
    }
    return std::to_integer<std::uint8_t>(bytes[offset]);
}

// Narrows to the 16 bits the position arithmetic works in: out of range is an error, never a
// wrap-around.
std::int16_t to_int16(int value) {
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        throw std::overflow_error("glyph offset " + std::to_string(value) +
                                  " does not fit in 16 bits");
    }
    return static_cast<std::int16_t>(value);
}

}  // namespace

missing_header_byte::missing_header_byte(std::size_t offset)
    : std::invalid_argument("font image has no byte at offset " + std::to_string(offset)),
      offset(offset) {}

font_image::font_image(std::span<const std::byte> bytes)
    : bytes_(allocate_bytes(bytes.size())), size_(bytes.size()) {
    std::ranges::copy(bytes, bytes_.get());
}

void read_font_image(font_image& image, const std::filesystem::path& path) {
    // Asking the file system first turns away directories, pipes and devices before anything is
    // opened, so one chosen in the dialog cannot block the read.
    std::error_code code;
    const std::uintmax_t length = std::filesystem::file_size(path, code);
    if (code) {
        fail_read(path, code);
    }
    if (length > static_cast<std::uintmax_t>(std::numeric_limits<std::streamsize>::max()) ||
        length > std::numeric_limits<std::size_t>::max()) {
        fail_read(path, std::make_error_code(std::errc::file_too_large));
    }

    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail_read(path, last_error_or(std::errc::io_error));
    }

    // Left uninitialised: the read fills every byte, and zeroing a large image first would touch
    // each page twice.
    const auto size = static_cast<std::size_t>(length);
    byte_buffer bytes = allocate_bytes(size);

    // In pieces: one read of more than 2 GiB comes back short with MinGW's runtime.
    constexpr std::size_t piece = std::size_t{1} << 30;
    std::size_t done = 0;
    errno = 0;
    while (done < size) {
        const auto wanted = static_cast<std::streamsize>(std::min(piece, size - done));
        file.read(reinterpret_cast<char*>(bytes.get() + done), wanted);
        done += static_cast<std::size_t>(file.gcount());
        if (file.gcount() != wanted) {
            break;
        }
    }
    if (done != size) {
        // A file that shrank since its length was taken, or an error of the device.
        fail_read(path, last_error_or(std::errc::io_error));
    }

    image.bytes_ = std::move(bytes);
    image.size_ = size;
}

glyph_position locate_glyph(const font_image& image, glyph_number n) {
    if (n < 1 || n > 255) {
        throw std::invalid_argument("glyph number " + std::to_string(n) + " is outside 1 to 255");
    }
    const std::uint8_t glyph_step = header_byte(image, glyph_step_offset);
    const std::uint8_t base_adjust = header_byte(image, base_adjust_offset);

    const std::int16_t s = to_int16(8 - glyph_step);
    const std::int16_t t = to_int16(8 - base_adjust);
    const std::int16_t p = to_int16(n * 8);
    const std::int16_t q = to_int16((n - 1) * s);
    return glyph_position{p} - t - q + 602;
}

}  // namespace lookup
