#pragma once

// What the tests need of the system they run on, with what each system offers: making an
// allocation fail, the process's memory, and a file that says it holds more than it does.
// Include in one source file of a test program only: it defines the sanitizer's options for the
// whole program.

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(GLYPHWRIGHT_ASAN)
// Lets a refused allocation fail as it would without the sanitizer instead of aborting the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

#if defined(__linux__)
// Resident and virtual size of the process, in bytes.
inline std::optional<std::pair<qint64, qint64>> process_sizes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return std::nullopt;
    const qint64 page = sysconf(_SC_PAGESIZE);
    return std::pair{fields[1].toLongLong() * page, fields[0].toLongLong() * page};
}
#endif

// The resident size of the process, in bytes; nothing where it cannot be read, or where it says
// little: under the sanitizer freed memory is held in quarantine.
inline std::optional<qint64> resident_size() {
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
    if (const auto sizes = process_sizes()) return sizes->first;
#endif
    return std::nullopt;
}

// A size that a lowered address-space limit refuses; zero where no such limit can be had.
inline qint64 unallocatable_size() {
#if defined(__linux__)
    return qint64(1) << 30;
#else
    return 0;
#endif
}

// While it lives, allocations of unallocatable_size() fail and small ones still succeed.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() {
#if defined(__linux__)
        const auto sizes = process_sizes();
        if (!sizes || getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(sizes->second + unallocatable_size() / 4);
        lowered_ = setrlimit(RLIMIT_AS, &lowered) == 0;
#endif
    }
    ~AddressSpaceLimit() {
#if defined(__linux__)
        if (lowered_) setrlimit(RLIMIT_AS, &saved_);
#endif
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    [[nodiscard]] bool in_force() const { return lowered_; }

private:
#if defined(__linux__)
    rlimit saved_{};
#endif
    bool lowered_ = false;
};

// A file whose reported length is larger than what a read of it returns, as for a file that
// shrinks while it is read; nothing where the system has none at hand.
inline std::optional<std::filesystem::path> file_longer_than_its_bytes() {
#if defined(__linux__)
    // Files under /sys report a length of a page and hold only a few bytes.
    const std::filesystem::path path = "/sys/devices/system/cpu/online";
    std::error_code code;
    if (std::filesystem::file_size(path, code) >= 100 && !code) return path;
#endif
    return std::nullopt;
}
