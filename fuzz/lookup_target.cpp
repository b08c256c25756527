// The bytes as a font image, every glyph number looked up and checked against the rule for the
// position, worked out here apart from locate_glyph.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

#include "finding.h"
#include "font_image.h"

namespace {

// Runs locate_glyph on one image for glyphs 1 to 255 and compares each result with a separate
// calculation. expected works from the raw input bytes, while actual turns the returned position
// or the exception thrown into the same outcome type, so the two compare with a plain inequality.
// The first difference calls finding, which aborts. The image is compared with the input before
// and after the lookups.
enum class kind { position, missing_byte, overflow };

struct outcome {
    kind what;
    long value;  // the position, or the offset of the missing header byte

    bool operator==(const outcome&) const = default;
};

const char* name(kind what) {
    switch (what) {
        case kind::position:
            return "position";
        case kind::missing_byte:
            return "missing byte";
        case kind::overflow:
            return "overflow";
    }
    return "?";
}

// In wide integers throughout, so nothing here can wrap or narrow the way the product might.
outcome expected(std::span<const std::byte> image, long n) {
    // The step's byte is tested first because locate_glyph reads it first: 176 bytes end at offset
    // 175 and lack the step, while 177 or 178 bytes lack only the adjustment.
    if (image.size() <= 176) return {kind::missing_byte, 176};
    if (image.size() <= 178) return {kind::missing_byte, 178};
    const long step = std::to_integer<long>(image[176]);
    const long adjust = std::to_integer<long>(image[178]);
    const long q = (n - 1) * (8 - step);
    // With step 137, glyph 255 gives 254 x -129 = -32766, which fits; with step 138, glyph 254
    // gives 253 x -130 = -32890, which does not.
    if (q < -32768 || q > 32767) return {kind::overflow, 0};
    return {kind::position, 602 + adjust + (n - 1) * step};
}

outcome actual(const lookup::font_image& image, long n) {
    try {
        return {kind::position, lookup::locate_glyph(image, lookup::glyph_number(n))};
    } catch (const lookup::missing_header_byte& e) {
        return {kind::missing_byte, long(e.offset)};
    } catch (const std::overflow_error&) {
        return {kind::overflow, 0};
    } catch (const std::exception& e) {
        finding("glyph %ld: unexpected exception: %s", n, e.what());
    }
}

void check_outside_range(const lookup::font_image& image) {
    for (const int n : {0, -1, 256, 32767, -32768}) {
        try {
            (void)lookup::locate_glyph(image, lookup::glyph_number(n));
            // finding aborts rather than throws, so the catch below cannot swallow it.
            finding("glyph %d outside 1 to 255 gave a position", n);
        } catch (const std::invalid_argument&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static's initialiser runs once per process, not once per input.
    static const bool absent_checked = [] {
        const lookup::font_image absent;
        if (!absent.is_absent()) finding("a new image is not absent");
        if (actual(absent, 1) != outcome{kind::missing_byte, 176}) {
            finding("no image: not refused for its missing step");
        }
        return true;
    }();
    (void)absent_checked;

    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    const lookup::font_image image(bytes);
    const auto holds_input = [&] {
        return image.bytes().size() == size &&
               (size == 0 || std::memcmp(image.bytes().data(), data, size) == 0);
    };
    // Holds for size 0 too: an image made from no bytes is empty, not absent.
    if (image.is_absent()) finding("an image of %zu bytes is absent", size);
    if (!holds_input()) finding("the image of %zu bytes is not a copy of them", size);

    for (long n = 1; n <= 255; ++n) {
        const outcome want = expected(bytes, n);
        const outcome got = actual(image, n);
        if (got != want) {
            finding("%zu bytes, glyph %ld: %s %ld, expected %s %ld", size, n, name(got.what),
                    got.value, name(want.what), want.value);
        }
    }
    check_outside_range(image);

    // A lookup only reads.
    if (!holds_input()) finding("looking up glyphs changed the image");
    return 0;
}
