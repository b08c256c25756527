// Writes the seed inputs of the fuzz targets into <folder>/lookup and <folder>/answer: the font
// headers and answers the product's rules turn on, so fuzzing and replay start from every edge.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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

bool write_answer_seeds(const fs::path& folder) {
    using namespace std::string_view_literals;
    bool ok = true;
    int i = 0;
    const auto seed = [&](std::string_view bytes) {
        ok &= write(folder / ("answer-" + std::to_string(i++)), bytes);
    };
    for (const std::string_view text : {""sv,
                                        "1"sv,
                                        "65"sv,
                                        "255"sv,
                                        "0"sv,
                                        "256"sv,
                                        "-0"sv,
                                        "-5"sv,
                                        "0.5"sv,
                                        "1.5"sv,
                                        "2.5"sv,
                                        "254.5"sv,
                                        "255.4"sv,
                                        "1,5"sv,
                                        "254,5"sv,
                                        "1.000"sv,
                                        "1,000"sv,
                                        "  65\t"sv,
                                        "+65"sv,
                                        "6.5e1"sv,
                                        "6,5e1"sv,
                                        "1e300"sv,
                                        "1e400"sv,
                                        "1e-400"sv,
                                        "nan"sv,
                                        "inf"sv,
                                        "-inf"sv,
                                        "0x41"sv,
                                        "abc"sv,
                                        "65abc"sv,
                                        "6 5"sv,
                                        "   "sv,
                                        "65\0"sv,
                                        "6\xff"
                                        "5"sv,
                                        "\xc2\xa0"
                                        "65"sv,
                                        "\xe2\x88\x92"
                                        "65"sv,
                                        "\xd9\xa6\xd9\xa5"sv,
                                        "\xe2\x80\x8f"
                                        "65"sv,
                                        "\xe2\x80\xae"
                                        "56"sv,
                                        "6\xcc\x81"
                                        "5"sv}) {
        seed(text);
    }
    for (const std::u16string_view text : {u"65"sv, u"2,5"sv, u"254.5"sv, u"\u0666\u0665"sv}) {
        seed(utf16le(text));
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
