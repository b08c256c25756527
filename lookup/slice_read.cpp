#include "slice_read.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lookup {
namespace {

// Each read moves at most this much, so that on a slow medium the count grows and a stop is
// seen while the medium delivers; far below what one read(2) or ReadFile can move.
constexpr std::size_t largest_read = std::size_t{1} << 20;
constexpr unsigned most_threads = 8;

std::error_code read_slice(positioned_reader& file, std::span<std::byte> slice,
                           std::uint64_t offset, const read_options& options) noexcept {
    while (!slice.empty()) {
        if (options.stop.stop_requested()) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        const auto [count, error] =
            file.read_at(slice.first(std::min(slice.size(), largest_read)), offset);
        if (error == std::errc::interrupted) {
            continue;
        }
        if (error) {
            return error;
        }
        if (count == 0) {
            // The file shrank since its length was taken.
            return std::make_error_code(std::errc::io_error);
        }
        slice = slice.subspan(count);
        offset += count;
        if (options.progress) {
            options.progress->bytes_read.fetch_add(count, std::memory_order_relaxed);
        }
    }
    return {};
}

// The first slice's error, but where a slice failed and others then stopped, the failure: it says
// more than the stop.
std::error_code first_error(std::span<const std::error_code> errors) {
    const auto failed = std::ranges::find_if(
        errors, [](std::error_code e) { return e && e != std::errc::operation_canceled; });
    if (failed != errors.end()) {
        return *failed;
    }
    const auto stopped = std::ranges::find_if(errors, [](std::error_code e) { return bool(e); });
    return stopped != errors.end() ? *stopped : std::error_code();
}

unsigned thread_count(const read_options& options) {
    if (options.threads != 0) {
        return options.threads;
    }
    return std::clamp(std::thread::hardware_concurrency(), 1U, most_threads);
}

bool start(std::vector<std::jthread>& threads, auto work, const read_options& options) noexcept {
    if (!options.threads_can_start) {
        return false;
    }
    try {
        threads.emplace_back(work);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

std::error_code read_slices(positioned_reader& file, std::span<std::byte> image,
                            const read_options& options) {
    // Asked only for a large image: the count of cores is read from a system file.
    const unsigned threads_wanted = image.size() < sliced_from ? 1 : thread_count(options);
    if (threads_wanted < 2) {
        return read_slice(file, image, 0, options);
    }
    const std::size_t per_thread = (image.size() - 1) / threads_wanted + 1;
    const std::size_t slice = std::min(
        (per_thread - 1) / slice_alignment * slice_alignment + slice_alignment, largest_slice);
    const std::size_t slices = (image.size() - 1) / slice + 1;
    const std::size_t firsts = std::min<std::size_t>(threads_wanted, slices);

    std::vector<std::error_code> errors(slices);
    const auto read_one = [&](std::size_t i) noexcept {
        const std::size_t offset = i * slice;
        errors[i] = read_slice(file, image.subspan(offset, std::min(slice, image.size() - offset)),
                               offset, options);
    };
    std::atomic<std::size_t> untaken = firsts;
    const auto read_untaken = [&]() noexcept {
        for (std::size_t i = untaken++; i < slices; i = untaken++) {
            read_one(i);
        }
    };
    // Made room for first, so that nothing can throw once a thread runs.
    std::vector<std::size_t> for_caller{0};
    for_caller.reserve(firsts);
    std::vector<std::jthread> threads;
    threads.reserve(firsts - 1);
    for (std::size_t i = 1; i < firsts; ++i) {
        if (!start(
                threads,
                [&read_one, &read_untaken, i] {
                    read_one(i);
                    read_untaken();
                },
                options)) {
            for_caller.push_back(i);
        }
    }
    std::ranges::for_each(for_caller, read_one);
    read_untaken();
    threads.clear();  // joins them
    return first_error(errors);
}

}  // namespace lookup
