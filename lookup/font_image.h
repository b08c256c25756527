#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "byte_buffer.h"
#include "read_options.h"

namespace lookup {

// A character number from 1 to 255, held as the 16-bit type the position arithmetic uses.
using glyph_number = std::int16_t;
// Positions reach 35,655, beyond 16 bits.
using glyph_position = std::int32_t;

// The image is too short to hold the header byte at `offset`.
class missing_header_byte : public std::invalid_argument {
public:
    explicit missing_header_byte(std::size_t offset);
    std::size_t offset;
};

// The complete bytes of the font file read last, or absent before the first successful read.
class font_image {
public:
    font_image() = default;
    // A copy of bytes already in memory; present even when they are empty, as after reading an
    // empty file.
    explicit font_image(std::span<const std::byte> bytes);

    [[nodiscard]] bool is_absent() const noexcept { return !bytes_; }
    [[nodiscard]] std::span<const std::byte> bytes() const noexcept {
        return {bytes_.get(), size_};
    }

private:
    friend void read_font_image(font_image& image, const std::filesystem::path& path,
                                const read_options& options);

    byte_buffer bytes_;
    std::size_t size_ = 0;
};

// Reads the whole file at `path` into `image`, to the length it had when opened. On any failure
// `image` keeps what it held. Throws std::filesystem::filesystem_error when the file is no regular
// file or cannot be opened or read whole, or when options.stop ends the read (its code
// errc::operation_canceled), and std::bad_alloc when its bytes do not fit in memory.
void read_font_image(font_image& image, const std::filesystem::path& path,
                     const read_options& options = {});

// The glyph's position, from the header bytes at offsets 176 (step) and 178 (base adjustment).
// Throws std::invalid_argument when `n` is outside 1 to 255, missing_header_byte (an
// invalid_argument) when the image is absent or lacks a header byte, and std::overflow_error when
// (n - 1) x (8 - step) leaves the 16-bit range.
[[nodiscard]] glyph_position locate_glyph(const font_image& image, glyph_number n);

}  // namespace lookup
