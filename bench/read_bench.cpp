// Times read_font_image against a plain loop of read(2) into one malloc'd buffer, on a 3 GiB file
// (also with the huge-page advice off, as where the kernel has no huge pages to give) and on one
// of a real font's size, each also followed as the program follows it (its bytes counted, a stop
// looked for), and prints the ratios and the peak memory against the large file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "font_image.h"

namespace {

// Writes two files of pseudo-random bytes, times five registered benchmarks on them, deletes the
// files and prints a summary. Both readers take a bench_file, so they work on the same path and
// expected size. MedianReporter passes results on to the console and stores each median under its
// benchmark's name; print later finds them by building the same names from the capture labels. The
// files must exist before the benchmarks run, and print needs the medians they leave behind.
struct bench_file {
    std::filesystem::path path;
    std::size_t size;
};

const bench_file large_file{std::filesystem::temp_directory_path() / "glyphwright-bench-large.89y",
                            std::size_t(3) << 30};
const bench_file small_file{std::filesystem::temp_directory_path() / "glyphwright-bench-small.89y",
                            4243};

void write(const bench_file& file) {
    // Sizes must be at most 1 MiB or a multiple of it, because whole chunks are written: 4243
    // bytes take one chunk of 4243, 3 GiB takes 3072 chunks, but 1.5 MiB would come out as 2 MiB.
    std::vector<char> chunk(std::min(file.size, std::size_t(1) << 20));
    std::mt19937 random(89);
    std::generate(chunk.begin(), chunk.end(), [&] { return char(random()); });
    std::ofstream out(file.path, std::ios::binary);
    for (std::size_t written = 0; written < file.size; written += chunk.size()) {
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    if (!out) throw std::runtime_error("cannot write the benchmark's file");
}

void read_font_image_whole(benchmark::State& state, const bench_file& file,
                           const lookup::read_options& options = {}) {
    for (auto _ : state) {
        // Made anew in each pass, so opening, allocating and freeing are all timed, as they are in
        // plain_read_loop.
        lookup::font_image image;
        lookup::read_font_image(image, file.path, options);
        // Through a variable of its own: google-benchmark 1.9 no longer takes a const value.
        auto* bytes = image.bytes().data();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

void plain_read_loop(benchmark::State& state, const bench_file& file) {
    for (auto _ : state) {
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        if (fd < 0) {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError("cannot open the benchmark's file");
            break;
        }
        auto* buffer = static_cast<char*>(std::malloc(file.size));
        std::size_t done = 0;
        // A failed malloc skips the reading and leaves done at 0, which the size check below
        // reports as an error.
        while (buffer != nullptr && done < file.size) {
            const ssize_t got = ::read(fd, buffer + done, file.size - done);
            if (got <= 0) break;
            done += std::size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
        if (done != file.size) {
            state.SkipWithError("cannot read the benchmark's file whole");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size));
}

// Keeps the median time of each benchmark for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // The time comes in the benchmark's own unit, milliseconds or microseconds, so the
                // unit given to print must match the registration.
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    // The median of read_font_image on `file` read as `how`, and its ratio to the plain loop's.
    void print(const bench_file& file, const char* how, const std::string& name, const char* unit,
               double goal) {
        // The plain loop has no variant without huge pages: large_without_huge_pages is cut to
        // large, and a name without an underscore stays whole.
        const std::string size = name.substr(0, name.find('_'));
        // A benchmark left out by a filter has no entry; operator[] then yields 0, and the ratio
        // prints as 0.000.
        const double ours = medians["read_font_image_whole/" + name];
        const double plain = medians["plain_read_loop/" + size];
        std::printf(
            "%zu-byte file%s: read_font_image %.2f %s, plain read(2) loop %.2f %s: "
            "ratio %.3f (goal <= %.2f)\n",
            file.size, how, ours, unit, plain, unit, plain > 0 ? ours / plain : 0.0, goal);
    }
    std::map<std::string, double> medians;
};

// What the program hands each read: a count to show, and a stop for its Cancel.
lookup::read_progress progress;
const std::stop_source stop;
const lookup::read_options followed{.progress = &progress, .stop = stop.get_token()};

}  // namespace

BENCHMARK_CAPTURE(read_font_image_whole, large, large_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(read_font_image_whole, large_without_huge_pages, large_file,
                  lookup::read_options{.huge_page_advice = false})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(read_font_image_whole, large_followed, large_file, followed)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(plain_read_loop, large, large_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(read_font_image_whole, small, small_file)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(read_font_image_whole, small_followed, small_file, followed)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(plain_read_loop, small, small_file)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // Repetitions of all seven interleaved, so that each sees the same state of the machine.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    write(large_file);
    write(small_file);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(large_file.path);
    std::filesystem::remove(small_file.path);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024;
    const double large = double(large_file.size);
    std::printf("\n");
    reporter.print(large_file, "", "large", "ms", 0.15);
    reporter.print(large_file, " without huge pages", "large_without_huge_pages", "ms", 0.15);
    reporter.print(large_file, " followed", "large_followed", "ms", 0.15);
    reporter.print(small_file, "", "small", "us", 1.05);
    reporter.print(small_file, " followed", "small_followed", "us", 1.05);
    std::printf("peak memory %.0f MiB for a file of %.0f MiB: %.4f of its size (goal <= 1.01)\n",
                peak / (1 << 20), large / (1 << 20), peak / large);
    benchmark::Shutdown();
}
