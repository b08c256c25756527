#pragma once

#include <filesystem>
#include <optional>

#include "font_image.h"

// Reads a font file for a command, which waits for it as for a modal dialog.
class FontReader {
public:
    virtual ~FontReader() = default;

    // The file's bytes, or nothing when the user cancels the read. Throws as
    // lookup::read_font_image does.
    virtual std::optional<lookup::font_image> read(const std::filesystem::path& path) = 0;
};
