/*
 * Loads a font file into memory and computes glyph positions from two of its header bytes. A read
 * opens the file, allocates a buffer, fills it through read_slices and only then hands it to the
 * image, so a failure at any step leaves the old image intact. locate_glyph works on whatever
 * image is held and reports bad input by exceptions.
 */
#include "font_image.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "system_file.h"

namespace lookup {
namespace {

constexpr std::size_t glyph_step_offset = 176;
constexpr std::size_t base_adjust_offset = 178;

[[noreturn]] void fail_read(const std::filesystem::path& path, std::error_code code) {
    throw std::filesystem::filesystem_error("cannot read font file", path, code);
}

std::uint8_t header_byte(const font_image& image, std::size_t offset) {
    const auto bytes = image.bytes();
    if (bytes.size() <= offset) {
        // An absent image has size 0 and so ends here too. Offset 178 needs at least 179 bytes.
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

// Even a zero-byte allocation yields a non-null pointer, which is what makes an empty image count
// as present.
font_image::font_image(std::span<const std::byte> bytes)
    : bytes_(allocate_bytes(bytes.size())), size_(bytes.size()) {
    std::ranges::copy(bytes, bytes_.get());
}

void read_font_image(font_image& image, const std::filesystem::path& path,
                     const read_options& options) {
    std::error_code code;
    system_file file(path, code);
    if (code) {
        fail_read(path, code);
    }
    if (file.size() > std::numeric_limits<std::size_t>::max()) {
        fail_read(path, std::make_error_code(std::errc::file_too_large));
    }
    if (options.progress) {
        options.progress->size.store(file.size(), std::memory_order_relaxed);
    }
    // Left uninitialised: the read fills every byte, and zeroing a large image first would touch
    // each page twice.
    const auto size = static_cast<std::size_t>(file.size());
    byte_buffer bytes = allocate_bytes(size, options.huge_page_advice);
    read_options how = options;
    // Only an open choice is narrowed to the caller's thread; an explicit thread count stands.
    if (how.threads == 0 && !system_file::reads_side_by_side()) {
        how.threads = 1;
    }
    // Gone before the file closes, so that a stop never reaches a closed file.
    const std::stop_callback cancel(options.stop, [&file] { file.cancel_reads(); });
    if (const std::error_code error = read_slices(file, {bytes.get(), size}, how)) {
        fail_read(path, error);
    }
    // The previous buffer is freed only here, so during a read both images occupy memory.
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
    // Only this product can leave 16 bits: step 138 gives s = -130, and n = 254 gives 253 * -130 =
    // -32890, which throws.
    const std::int16_t q = to_int16((n - 1) * s);
    // Widened before the sum, which may pass 32767. Step 10, adjustment 3, n = 65: 520 - 5 + 128 +
    // 602 = 1245.
    return glyph_position{p} - t - q + 602;
}

}  // namespace lookup
