#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>

namespace lookup {

// How far a read has come, for another thread to follow while it runs.
struct read_progress {
    // The file's length, once it is open; 0 until then.
    std::atomic<std::uint64_t> size{0};
    std::atomic<std::uint64_t> bytes_read{0};
};

// How read_font_image goes about a file. The defaults suit every caller; the rest is there to
// measure and to test the read in the states a machine can be in, and to follow and stop it.
struct read_options {
    // Threads that read a large file's slices side by side, the caller's among them; 0 lets the
    // read choose: one a core, up to 8, where that pays on the system, else the caller alone.
    unsigned threads = 0;
    // Off, no thread can be started, as on a system that has none left to give.
    bool threads_can_start = true;
    // Off, a large image lies on ordinary pages, as where the kernel has no huge pages to give.
    bool huge_page_advice = true;
    // Counted as the read goes, where given.
    read_progress* progress = nullptr;
    // Once a stop is requested no further read starts, and the read fails with
    // errc::operation_canceled unless a read failed.
    std::stop_token stop{};
};

}  // namespace lookup
