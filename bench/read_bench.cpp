// Times read_font_image on a 1 GiB file against a plain loop of read(2) into one uninitialised
// buffer, and prints the ratio and the peak memory against the file's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "font_image.h"

namespace {

constexpr std::size_t file_size = std::size_t(1) << 30;

std::filesystem::path bench_file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "glyphwright-read-bench.89y";
    return path;
}

void write_bench_file() {
    std::vector<char> chunk(std::size_t(1) << 20);
    std::mt19937 random(89);
    std::generate(chunk.begin(), chunk.end(), [&] { return char(random()); });
    std::ofstream out(bench_file(), std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += chunk.size()) {
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    if (!out) throw std::runtime_error("cannot write the benchmark's file");
}

void read_font_image_whole(benchmark::State& state) {
    for (auto _ : state) {
        lookup::font_image image;
        lookup::read_font_image(image, bench_file());
        benchmark::DoNotOptimize(image.bytes().data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_size));
}

void plain_read_loop(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open(bench_file().c_str(), O_RDONLY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            state.SkipWithError("cannot open the benchmark's file");
            break;
        }
        const auto size = std::size_t(info.st_size);
        std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, buffer.get() + done, size - done);
            if (got <= 0) break;
            done += std::size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_size));
}

// Keeps the median time of each benchmark for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> medians;
};

}  // namespace

BENCHMARK(read_font_image_whole)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(plain_read_loop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // Repetitions of the two interleaved, so that both see the same state of the machine.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    write_bench_file();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(bench_file());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024;
    const double image = reporter.medians["read_font_image_whole"];
    const double plain = reporter.medians["plain_read_loop"];
    std::printf(
        "\nread_font_image %.1f ms, plain read(2) loop %.1f ms: ratio %.3f (goal <= 1.10)\n", image,
        plain, plain > 0 ? image / plain : 0.0);
    std::printf("peak memory %.0f MiB for a file of %.0f MiB: %.3f of its size (goal <= 1.05)\n",
                peak / (1 << 20), double(file_size) / (1 << 20), peak / double(file_size));
    benchmark::Shutdown();
}
