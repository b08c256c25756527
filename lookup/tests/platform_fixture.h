#pragma once

// Making an allocation fail on purpose. Include in one source file of a test program only: it
// defines the sanitizer's options for the whole program.

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define GLYPHWRIGHT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLYPHWRIGHT_ASAN 1
#endif
#endif

#if defined(GLYPHWRIGHT_ASAN)
// Lets a refused allocation fail as it would without the sanitizer instead of aborting the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

#if defined(__linux__)
// Resident and virtual size of the process, in bytes.
inline std::optional<std::pair<qint64, qint64>> memory_use() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return std::nullopt;
    const qint64 page = sysconf(_SC_PAGESIZE);
    return std::pair{fields[1].toLongLong() * page, fields[0].toLongLong() * page};
}
#endif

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
        const auto use = memory_use();
        if (!use || getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(use->second + unallocatable_size() / 4);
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
