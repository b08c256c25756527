#pragma once

// Converts twips (1/1440 inch) to Qt's logical pixels, 15 twips a pixel at 96 dots per inch,
// rounding to the nearest pixel.
[[nodiscard]] constexpr int twips_to_pixels(int twips) { return (2 * twips + 15) / 30; }
