#pragma once

namespace lookup {

// How read_font_image goes about a file. The defaults suit every caller; the rest is there to
// measure and to test the read in the states a machine can be in.
struct read_options {
    // Threads that read a large file's slices side by side, the caller's among them; 0 lets the
    // read choose: one a core, up to 8, where that pays on the system, else the caller alone.
    unsigned threads = 0;
    // Off, no thread can be started, as on a system that has none left to give.
    bool threads_can_start = true;
    // Off, a large image lies on ordinary pages, as where the kernel has no huge pages to give.
    bool huge_page_advice = true;
};

}  // namespace lookup
