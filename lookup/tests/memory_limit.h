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
// Lets a huge allocation fail as it would without the sanitizer instead of aborting the run.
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

// Under the sanitizer, a size beyond its largest allocation and beyond all memory, which the
// kernel refuses to map unless it is told to grant every mapping; elsewhere a size that a lowered
// address-space limit refuses. Zero where neither can be had.
inline qint64 unallocatable_size() {
#if defined(GLYPHWRIGHT_ASAN)
    QFile overcommit(QStringLiteral("/proc/sys/vm/overcommit_memory"));
    if (overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1") return 0;
    return qint64(2) << 40;
#elif defined(__linux__)
    return qint64(1) << 30;
#else
    return 0;
#endif
}

// While it lives, allocations of unallocatable_size() fail and small ones still succeed. The
// sanitizer reserves address space of its own, so there the size alone does it.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() {
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
        const auto use = memory_use();
        if (!use || getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(use->second + unallocatable_size() / 4);
        lowered_ = setrlimit(RLIMIT_AS, &lowered) == 0;
#endif
    }
    ~AddressSpaceLimit() {
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
        if (lowered_) setrlimit(RLIMIT_AS, &saved_);
#endif
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    [[nodiscard]] bool in_force() const {
#if defined(GLYPHWRIGHT_ASAN)
        return true;
#else
        return lowered_;
#endif
    }

private:
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
    rlimit saved_{};
#endif
    bool lowered_ = false;
};
