// Writes the seed inputs of the fuzz targets into <folder>/lookup and <folder>/answer: the font
// headers and answers the product's rules turn on, so fuzzing and replay start from every edge.
// The answers are the cases of the answer rule's own test.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "answer_cases.h"

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return static_cast<bool>(file);
}

// Every byte set, so a target sees if the wrong one is read.
std::string font(std::size_t size, int step, int adjust) {
    std::string bytes(size, '\xA5');
    if (size > 176) bytes[176] = static_cast<char>(step);
    if (size > 178) bytes[178] = static_cast<char>(adjust);
    return bytes;
}

// Each code unit as UTF-8 writes it; a lone surrogate as the three bytes it would take.
std::string utf8(std::u16string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

bool write_lookup_seeds(const fs::path& folder) {
    bool ok = true;
    // Too short for the step, for the adjustment, and just long enough.
    for (const std::size_t size : {0, 1, 100, 176, 177, 178, 179}) {
        ok &= write(folder / ("size-" + std::to_string(size)), font(size, 8, 1));
    }
    // Around the step where the arithmetic first overflows, and the extremes.
    const struct {
        int step, adjust;
    } headers[] = {{8, 0},   {10, 3},  {0, 77},  {7, 255}, {9, 0},   {137, 255},
                   {138, 0}, {138, 9}, {139, 0}, {254, 1}, {255, 4}, {255, 255}};
    for (const auto& [step, adjust] : headers) {
        ok &= write(folder / ("step-" + std::to_string(step) + "-adjust-" + std::to_string(adjust)),
                    font(300, step, adjust));
    }
    return ok;
}

// The text of every case of the answer rule, in UTF-8 and in UTF-16; bytes that no UTF-8 decoder
// reads as they are; and blanks and signs whose reading is QLocale's to say, and may change with
// its version.
bool write_answer_seeds(const fs::path& folder) {
    bool ok = true;
    int i = 0;
    const auto seed = [&](std::string_view bytes) {
        ok &= write(folder / ("answer-" + std::to_string(i++)), bytes);
    };
    for (const auto& answer : answer_cases::cases) {
        seed(utf8(answer.text));
        seed(utf16le(answer.text));
    }
    using namespace std::string_view_literals;
    for (const std::string_view bytes : {"6\xff"
                                         "5"sv,
                                         "\xed\xa0\x80"
                                         "65"sv,
                                         "\xc0\xb6"
                                         "5"sv,
                                         "\xc2\xa0"
                                         "65"sv,
                                         "\xe2\x88\x92"
                                         "65"sv}) {
        seed(bytes);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    fs::create_directories(root / "lookup");
    fs::create_directories(root / "answer");
    const bool lookup_written = write_lookup_seeds(root / "lookup");
    const bool answer_written = write_answer_seeds(root / "answer");
    return lookup_written && answer_written ? 0 : 1;
}
