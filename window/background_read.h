#pragma once

#include <chrono>
#include <functional>

#include "font_reader.h"

class QWidget;

// Reads a font file on a thread of its own while the window goes on answering the window system
// and repainting; the user's input waits. A read that has not ended after a moment shows its
// progress in a dialog whose Cancel gives the read up at once: it then ends on its own, and what
// it read is dropped.
class BackgroundRead final : public FontReader {
public:
    using ReadFunction = std::function<void(lookup::font_image&, const std::filesystem::path&,
                                            const lookup::read_options&)>;

    // How long a read goes on before its progress shows: a local font takes a fraction of it.
    static constexpr std::chrono::milliseconds progressDelay{500};

    // `window` is the progress dialog's parent; `read` reads on the thread, and its progress
    // shows after `delay`.
    explicit BackgroundRead(QWidget& window, ReadFunction read = lookup::read_font_image,
                            std::chrono::milliseconds delay = progressDelay)
        : window_(window), read_(std::move(read)), delay_(delay) {}

    std::optional<lookup::font_image> read(const std::filesystem::path& path) override;

private:
    QWidget& window_;
    ReadFunction read_;
    std::chrono::milliseconds delay_;
};
