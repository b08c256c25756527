#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <set>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "byte_buffer.h"
#include "font_fixture.h"
#include "font_image.h"
#include "platform_fixture.h"
#include "slice_read.h"

using lookup::font_image;
using lookup::glyph_number;
using lookup::locate_glyph;
using lookup::read_font_image;
using lookup::read_options;

namespace {

enum class Outcome { position, invalid_argument, overflow };

// The huge page that large images are placed for, where the system gives them.
const auto kernel_huge_page_size = qsizetype(lookup::huge_page_size());
// Images of a huge page or more get memory of their own, placed for huge pages.
const qsizetype huge_page = kernel_huge_page_size != 0 ? kernel_huge_page_size : qsizetype(2) << 20;

// A font file whose every byte depends on where it lies, so a byte moved, lost or left unread
// shows.
QByteArray patterned_bytes(qsizetype size) {
    QByteArray bytes = font_bytes(size, 8, 1);
    for (qsizetype i = 179; i < size; ++i) bytes[i] = char((i * 131) ^ (i >> 12));
    return bytes;
}

constexpr qsizetype slice = qsizetype(lookup::slice_alignment);
constexpr qsizetype sliced_from = qsizetype(lookup::sliced_from);

// The byte a fake file holds at `offset`.
std::byte fake_byte(std::uint64_t offset) { return std::byte((offset * 131) ^ (offset >> 12)); }

// A file of `size` bytes whose reads go wrong the ways a system's can, from any thread.
class FakeFile : public lookup::positioned_reader {
public:
    std::uint64_t size = 0;
    std::size_t most_per_read = 0;      // 0: as much as asked for
    bool interrupt_first_read = false;  // of each slice's, as a signal would
    std::uint64_t fails_at = ~0ULL;     // a read reaching this offset fails with EIO
    std::uint64_t ends_at = ~0ULL;      // the file shrank to this length
    std::uint64_t stalls_at = ~0ULL;    // a read reaching this offset waits while the file is held
    const lookup::read_progress* progress = nullptr;  // looked at as each read begins
    std::stop_token stop;                             // of the read, to see what follows it

    lookup::read_result read_at(std::span<std::byte> into, std::uint64_t offset) noexcept override {
        ++in_flight;
        const auto done = qScopeGuard([this] { --in_flight; });
        if (stop.stop_requested()) ++reads_after_stop;
        if (progress) {
            const std::uint64_t counted = progress->bytes_read.load();
            if (counted > 0 && counted < size) counted_meanwhile = true;
        }
        if (interrupt_first_read && !interrupted(offset)) {
            return {0, std::make_error_code(std::errc::interrupted)};
        }
        if (offset <= fails_at && fails_at < offset + into.size()) {
            return {0, std::make_error_code(std::errc::io_error)};
        }
        if (offset + into.size() > stalls_at) {
            ++stalled;
            held.wait(true);
            --stalled;
        }
        // The other slices are still being read when one fails: the read must wait for them.
        if (fails_at != ~0ULL && offset % lookup::slice_alignment == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::uint64_t end = std::min({size, ends_at, offset + into.size()});
        std::size_t count = offset < end ? std::size_t(end - offset) : 0;
        if (most_per_read != 0) count = std::min(count, most_per_read);
        for (std::size_t i = 0; i < count; ++i) into[i] = fake_byte(offset + i);
        return {count, {}};
    }

    // Lets the reads that wait go on.
    void release() {
        held = false;
        held.notify_all();
    }

    std::atomic<int> in_flight = 0;
    std::atomic<bool> held = false;
    std::atomic<int> stalled = 0;  // reads waiting while the file is held
    std::atomic<int> reads_after_stop = 0;
    std::atomic<bool> counted_meanwhile = false;  // some but not all bytes counted, mid-read

    // The threads that read, the caller's among them; recorded where reads are interrupted.
    std::size_t readers() {
        const std::lock_guard lock(mutex_);
        return readers_.size();
    }

private:
    // Whether a read at `offset` was interrupted before; the first of each slice's is.
    bool interrupted(std::uint64_t offset) {
        const std::lock_guard lock(mutex_);
        readers_.insert(std::this_thread::get_id());
        return !first_reads_.insert(offset).second || offset % lookup::slice_alignment != 0;
    }
    std::mutex mutex_;
    std::set<std::uint64_t> first_reads_;
    std::set<std::thread::id> readers_;
};

}  // namespace

class LookupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void locate_glyph_table_data();
    void locate_glyph_table();
    void locate_glyph_before_any_read();
    void locate_glyph_rejects_numbers_outside_range();

    void read_replaces_image_whole();
    void read_keeps_every_byte_data();
    void read_keeps_every_byte();
    void read_failure_keeps_image_data();
    void read_failure_keeps_image();
    void read_empty_file_gives_empty_image();
    void read_non_ascii_file_name();
    void read_file_shorter_than_its_reported_length();
    void read_file_larger_than_2_gib();
    void read_in_slices_keeps_every_byte_data();
    void read_in_slices_keeps_every_byte();
    void read_slices_through_faults_data();
    void read_slices_through_faults();
    void read_counts_its_bytes_data();
    void read_counts_its_bytes();
    void stop_ends_the_read_data();
    void stop_ends_the_read();
    void stopped_read_keeps_image();

private:
    QTemporaryDir dir_;
};

void LookupTest::locate_glyph_table_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("n");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("expected");  // the position, or the offset a short image lacks

    const auto row = [](const char* name, const QByteArray& image, int n, Outcome outcome,
                        int expected) { QTest::newRow(name) << image << n << outcome << expected; };
    using enum Outcome;
    row("step 8, adjust 0, glyph 65", font_bytes(300, 8, 0), 65, position, 1114);
    row("step 8, adjust 0, glyph 1", font_bytes(300, 8, 0), 1, position, 602);
    row("step 10, adjust 3, glyph 2", font_bytes(300, 10, 3), 2, position, 615);
    row("step 0, adjust 77, glyph 1", font_bytes(300, 0, 77), 1, position, 679);
    row("step 0, adjust 77, glyph 255", font_bytes(300, 0, 77), 255, position, 679);
    row("step 137, adjust 255, glyph 255 is the largest", font_bytes(300, 137, 255), 255, position,
        35655);
    row("step 138, adjust 0, glyph 253", font_bytes(300, 138, 0), 253, position, 35378);
    row("step 138, adjust 9, glyph 253", font_bytes(300, 138, 9), 253, position, 35387);
    row("step 138, glyph 254 overflows", font_bytes(300, 138, 0), 254, overflow, 0);
    row("step 138, glyph 255 overflows", font_bytes(300, 138, 0), 255, overflow, 0);
    row("step 255, adjust 4, glyph 133", font_bytes(300, 255, 4), 133, position, 34266);
    row("step 255, glyph 134 overflows", font_bytes(300, 255, 4), 134, overflow, 0);
    row("step 255, glyph 255 overflows", font_bytes(300, 255, 4), 255, overflow, 0);
    row("image of exactly 179 bytes", font_bytes(179, 8, 1), 65, position, 1115);
    row("image of 178 bytes lacks the adjustment", font_bytes(178, 8, 1), 65, invalid_argument,
        178);
    row("image of 177 bytes lacks the adjustment", font_bytes(177, 8, 1), 65, invalid_argument,
        178);
    row("image of 176 bytes lacks the step", font_bytes(176, 8, 1), 65, invalid_argument, 176);
    row("image of 100 bytes lacks the step", font_bytes(100, 8, 1), 65, invalid_argument, 176);
    row("empty image lacks the step", QByteArray(), 1, invalid_argument, 176);
}

void LookupTest::locate_glyph_table() {
    QFETCH(QByteArray, image);
    QFETCH(int, n);
    QFETCH(Outcome, outcome);
    QFETCH(int, expected);

    font_image font;
    read_font_image(font, write_file(dir_, "locate.89y", image));
    switch (outcome) {
        case Outcome::position:
            QCOMPARE(locate_glyph(font, glyph_number(n)), expected);
            break;
        case Outcome::overflow:
            QVERIFY_THROWS_EXCEPTION(std::overflow_error,
                                     (void)locate_glyph(font, glyph_number(n)));
            break;
        case Outcome::invalid_argument:
            try {
                (void)locate_glyph(font, glyph_number(n));
                QFAIL("no failure");
            } catch (const lookup::missing_header_byte& e) {
                QCOMPARE(e.offset, std::size_t(expected));
            }
            break;
    }
    QCOMPARE(image_bytes(font), image);  // a lookup changes nothing
}

void LookupTest::locate_glyph_before_any_read() {
    const font_image font;
    QVERIFY(font.is_absent());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, (void)locate_glyph(font, 1));
}

void LookupTest::locate_glyph_rejects_numbers_outside_range() {
    font_image font;
    read_font_image(font, write_file(dir_, "range.89y", font_bytes(300, 8, 0)));
    for (const int n : {0, -1, 256, 4096, 32767, -32768}) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, (void)locate_glyph(font, glyph_number(n)));
    }
}

void LookupTest::read_replaces_image_whole() {
    font_image font;
    const QByteArray first = font_bytes(300, 8, 0);
    const QByteArray second = font_bytes(200, 10, 3);
    read_font_image(font, write_file(dir_, "first.89y", first));
    QCOMPARE(image_bytes(font), first);
    read_font_image(font, write_file(dir_, "second.89y", second));
    QCOMPARE(image_bytes(font), second);
    QCOMPARE(locate_glyph(font, 2), 615);
}

void LookupTest::read_keeps_every_byte_data() {
    QTest::addColumn<qsizetype>("held_size");
    QTest::addColumn<qsizetype>("size");

    QTest::newRow("a real font's size, over a large image") << 4 * huge_page << qsizetype(4243);
    QTest::newRow("one byte short of a huge page") << qsizetype(300) << huge_page - 1;
    QTest::newRow("exactly a huge page") << qsizetype(300) << huge_page;
    QTest::newRow("a huge page and one byte") << qsizetype(300) << huge_page + 1;
    QTest::newRow("huge pages and an odd tail, over a large image")
        << huge_page + 4096 << 3 * huge_page + 4097;
    QTest::newRow("a large image over one of the same size") << 5 * huge_page << 5 * huge_page;
}

void LookupTest::read_keeps_every_byte() {
    QFETCH(qsizetype, held_size);
    QFETCH(qsizetype, size);

    font_image font;
    read_font_image(font, write_file(dir_, "held.89y", patterned_bytes(held_size)));
    const QByteArray bytes = patterned_bytes(size);
    read_font_image(font, write_file(dir_, "read.89y", bytes));
    QVERIFY(image_bytes(font) == bytes);  // QCOMPARE would print megabytes
    QCOMPARE(locate_glyph(font, 65), 1115);
    if (kernel_huge_page_size != 0 && size >= huge_page) {
        // The heap never aligns this far: the image got memory of its own.
        QCOMPARE(reinterpret_cast<quintptr>(font.bytes().data()) % quintptr(huge_page), 0u);
    }
}

void LookupTest::read_failure_keeps_image_data() {
    QTest::addColumn<qsizetype>("held_size");  // -1: no image yet
    QTest::addColumn<QString>("path");

    QVERIFY(QDir(dir_.path()).mkpath("folder.89y"));
    const std::pair<const char*, qsizetype> states[] = {
        {"with no image yet", -1},
        {"with an image held", 300},
        {"with a large image held", huge_page + 4096},
    };
    for (const auto& [state, held] : states) {
        QTest::addRow("missing file, %s", state) << held << dir_.filePath("missing.89y");
        QTest::addRow("directory, %s", state) << held << dir_.filePath("folder.89y");
        QTest::addRow("missing folder, %s", state) << held << dir_.filePath("nowhere/x.89y");
        QTest::addRow("empty path, %s", state) << held << QString();
    }
}

void LookupTest::read_failure_keeps_image() {
    QFETCH(qsizetype, held_size);
    QFETCH(QString, path);

    font_image font;
    const QByteArray held = held_size < 0 ? QByteArray() : patterned_bytes(held_size);
    if (held_size >= 0) read_font_image(font, write_file(dir_, "held.89y", held));

    QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error,
                             read_font_image(font, fixture_path(path)));
    QCOMPARE(font.is_absent(), held_size < 0);
    QVERIFY(image_bytes(font) == held);
}

void LookupTest::read_empty_file_gives_empty_image() {
    font_image font;
    read_font_image(font, write_file(dir_, "held.89y", font_bytes(300, 8, 0)));
    read_font_image(font, write_file(dir_, "empty.89y", QByteArray()));
    QVERIFY(!font.is_absent());
    QCOMPARE(font.bytes().size(), 0u);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, (void)locate_glyph(font, 1));
}

void LookupTest::read_non_ascii_file_name() {
    const std::filesystem::path path =
        std::filesystem::path(dir_.path().toStdU16String()) / u8"Schrift ä€字 😀.89y";
    std::ofstream(path, std::ios::binary) << font_bytes(300, 8, 0).toStdString();

    font_image font;
    read_font_image(font, path);
    QCOMPARE(locate_glyph(font, 65), 1114);
}

void LookupTest::read_file_shorter_than_its_reported_length() {
    // The read comes up short exactly as it does for a file that shrinks while it is read.
    const auto path = file_longer_than_its_bytes();
    if (!path) QSKIP("no file here that reports more bytes than it holds");
    font_image font;
    const QByteArray held = font_bytes(300, 8, 0);
    read_font_image(font, write_file(dir_, "held.89y", held));
    QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error, read_font_image(font, *path));
    QCOMPARE(image_bytes(font), held);
}

void LookupTest::read_file_larger_than_2_gib() {
    // One read(2) on Linux moves at most 2,147,479,552 bytes, and one read of a C++ stream under
    // Wine at most 2 GiB; the tail must arrive too, and the size must not wrap in a signed 32-bit
    // count.
    const qint64 size = (qint64(1) << 31) + 4096 + 7;
    QFile file(dir_.filePath("large.89y"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size)) QSKIP("the file system cannot hold a sparse file over 2 GiB");
    // Gone also when the test fails, so that no 2 GiB stay behind.
    const auto remove = qScopeGuard([&] { file.remove(); });
    QVERIFY(file.seek(176) && file.putChar(char(8)) && file.seek(178) && file.putChar(char(2)));
    QVERIFY(file.seek(size - 1) && file.putChar('Z'));
    file.close();

    font_image font;
    read_font_image(font, fixture_path(file.fileName()));
    QCOMPARE(qint64(font.bytes().size()), size);
    QCOMPARE(char(font.bytes().back()), 'Z');
    QCOMPARE(char(font.bytes()[qsizetype(1) << 31]), '\0');
    QCOMPARE(locate_glyph(font, 65), 1116);
    QCOMPARE(locate_glyph(font, 255), 2636);
}

void LookupTest::read_in_slices_keeps_every_byte_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<read_options>("options");

    const read_options machine;
    const auto threads = [](unsigned count) { return read_options{.threads = count}; };
    QTest::newRow("a byte short of slicing: the caller alone") << sliced_from - 1 << machine;
    QTest::newRow("where slicing starts: 2 MiB slices") << sliced_from << threads(8);
    QTest::newRow("a byte past whole slices: the last holds one")
        << 4 * 2 * slice + 1 << threads(8);
    QTest::newRow("a byte short of whole slices") << 3 * 4 * slice - 1 << threads(3);
    QTest::newRow("no multiple of 2 MiB") << 10 * slice + 12345 << machine;
    QTest::newRow("more threads than slices") << sliced_from + 4097 << threads(15);
    const qsizetype largest = qsizetype(lookup::largest_slice);
    QTest::newRow("more slices than threads: the rest handed out")
        << 3 * largest + 12345 << threads(2);
    QTest::newRow("threads unavailable: the caller reads every slice")
        << 10 * slice + 1 << read_options{.threads = 8, .threads_can_start = false};
    QTest::newRow("threads unavailable: the caller reads those handed out too")
        << 3 * largest + 1 << read_options{.threads = 2, .threads_can_start = false};
    QTest::newRow("no huge-page advice: a page-aligned heap")
        << 10 * slice + 1 << read_options{.huge_page_advice = false};
}

void LookupTest::read_in_slices_keeps_every_byte() {
    QFETCH(qsizetype, size);
    QFETCH(read_options, options);

    font_image font;
    read_font_image(font, write_file(dir_, "held.89y", patterned_bytes(300)));
    const QByteArray bytes = patterned_bytes(size);
    lookup::read_progress progress;
    options.progress = &progress;
    read_font_image(font, write_file(dir_, "sliced.89y", bytes), options);
    QVERIFY(image_bytes(font) == bytes);  // QCOMPARE would print megabytes
    QCOMPARE(progress.size.load(), std::uint64_t(size));
    QCOMPARE(progress.bytes_read.load(), std::uint64_t(size));
    QCOMPARE(locate_glyph(font, 65), 1115);
    QCOMPARE(reinterpret_cast<quintptr>(font.bytes().data()) % 4096, 0u);
}

// Two threads share these faked files: 40 MiB and a bit, in slices of 16 MiB, the third read by
// whichever thread is done first.
constexpr std::uint64_t faked_size = 20 * slice + 999;
constexpr std::uint64_t faked_slice = lookup::largest_slice;
constexpr std::uint64_t never = ~0ULL;

void LookupTest::read_slices_through_faults_data() {
    QTest::addColumn<std::size_t>("most_per_read");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<std::uint64_t>("fails_at");
    QTest::addColumn<std::uint64_t>("ends_at");
    QTest::addColumn<bool>("threads_can_start");

    const auto row = [](const char* name, std::size_t most, bool interrupt, std::uint64_t fails,
                        std::uint64_t ends, bool can_start) {
        QTest::newRow(name) << most << interrupt << fails << ends << can_start;
    };
    row("short reads loop to the slice's end", 100'003, false, never, never, true);
    row("interrupted reads are tried again", 0, true, never, never, true);
    row("interrupted and short, the caller alone", 65'537, true, never, never, false);
    row("an error in the caller's slice", 0, false, 1000, never, true);
    row("an error in a middle slice", 0, false, faked_slice + 5, never, true);
    row("an error in the slice handed out", 0, false, 2 * faked_slice + 5, never, true);
    row("an error at the last byte", 100'003, false, faked_size - 1, never, true);
    row("an error, the caller alone", 0, false, faked_slice + 5, never, false);
    row("the file shrank into a middle slice", 0, false, never, faked_slice + 5, true);
    row("the file shrank by a byte", 100'003, true, never, faked_size - 1, true);
    row("the file shrank to a slice's edge, the caller alone", 0, false, never, faked_slice, false);
}

void LookupTest::read_slices_through_faults() {
    QFETCH(std::size_t, most_per_read);
    QFETCH(bool, interrupt);
    QFETCH(std::uint64_t, fails_at);
    QFETCH(std::uint64_t, ends_at);
    QFETCH(bool, threads_can_start);

    FakeFile file;
    file.size = faked_size;
    file.most_per_read = most_per_read;
    file.interrupt_first_read = interrupt;
    file.fails_at = fails_at;
    file.ends_at = ends_at;
    std::vector<std::byte> image(faked_size, std::byte{0x5A});
    const std::error_code error =
        lookup::read_slices(file, image, {.threads = 2, .threads_can_start = threads_can_start});

    QCOMPARE(file.in_flight.load(), 0);  // every thread ended before the read did
    if (interrupt) QCOMPARE(file.readers(), threads_can_start ? 2u : 1u);
    const std::uint64_t fault = std::min(fails_at, ends_at);
    QCOMPARE(!error, fault == never);
    if (error) QCOMPARE(error, std::make_error_code(std::errc::io_error));
    // Every byte arrived but those of the failed slice, and of those after a shrink.
    const std::uint64_t failed_from = fault / faked_slice * faked_slice;
    const std::uint64_t failed_to = fails_at != never ? failed_from + faked_slice : faked_size;
    for (std::uint64_t i = 0; i < faked_size; ++i) {
        if (i >= failed_from && i < failed_to) continue;
        if (image[i] != fake_byte(i)) QFAIL(qPrintable(QString("byte %1 is wrong").arg(i)));
    }
}

void LookupTest::read_counts_its_bytes_data() {
    QTest::addColumn<std::uint64_t>("size");
    QTest::addColumn<std::size_t>("most_per_read");
    QTest::addColumn<bool>("threads_can_start");

    QTest::newRow("the caller alone, in reads of a megabyte")
        << std::uint64_t(sliced_from - 1) << std::size_t(0) << true;
    QTest::newRow("in slices, short reads") << faked_size << std::size_t(100'003) << true;
    QTest::newRow("in slices, the caller alone") << faked_size << std::size_t(0) << false;
}

void LookupTest::read_counts_its_bytes() {
    QFETCH(std::uint64_t, size);
    QFETCH(std::size_t, most_per_read);
    QFETCH(bool, threads_can_start);

    FakeFile file;
    file.size = size;
    file.most_per_read = most_per_read;
    lookup::read_progress progress;
    file.progress = &progress;
    std::vector<std::byte> image(size);
    const std::error_code error = lookup::read_slices(
        file, image, {.threads = 2, .threads_can_start = threads_can_start, .progress = &progress});
    QVERIFY(!error);
    // It grows while the file is read, not only at the end, and comes to the whole.
    QVERIFY(file.counted_meanwhile);
    QCOMPARE(progress.bytes_read.load(), size);
}

void LookupTest::stop_ends_the_read_data() {
    QTest::addColumn<std::uint64_t>("stalls_at");
    QTest::addColumn<std::uint64_t>("fails_at");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("held_reads");  // the reads held once the threads have gone as far
    QTest::addColumn<bool>("fails");      // whether the file's error is what the read returns

    QTest::newRow("stalled from the first byte, two threads")
        << std::uint64_t(0) << never << 2 << 2 << false;
    QTest::newRow("stalled from the middle, two threads")
        << faked_slice + 5 << never << 2 << 2 << false;
    QTest::newRow("stalled from the middle, the caller alone")
        << faked_slice + 5 << never << 1 << 1 << false;
    // The thread's slice fails; the caller's, before it, and the slice the thread takes next are
    // held, then stopped.
    QTest::newRow("a slice failed, the others stopped: the failure")
        << std::uint64_t(5 << 20) << faked_slice + 1000 << 2 << 2 << true;
    QTest::newRow("stopped before it began") << never << never << 2 << 0 << false;
}

void LookupTest::stop_ends_the_read() {
    QFETCH(std::uint64_t, stalls_at);
    QFETCH(std::uint64_t, fails_at);
    QFETCH(int, threads);
    QFETCH(int, held_reads);
    QFETCH(bool, fails);

    FakeFile file;
    file.size = faked_size;
    file.stalls_at = stalls_at;
    file.fails_at = fails_at;
    file.held = true;
    std::stop_source stop;
    file.stop = stop.get_token();
    lookup::read_progress progress;
    std::vector<std::byte> image(faked_size);
    const lookup::read_options options{
        .threads = unsigned(threads), .progress = &progress, .stop = stop.get_token()};
    if (held_reads == 0) stop.request_stop();
    std::error_code error;
    std::thread reader([&] { error = lookup::read_slices(file, image, options); });
    {
        // Also when the wait fails, so that the test ends.
        const auto stop_and_release = qScopeGuard([&] {
            stop.request_stop();
            file.release();
            reader.join();
        });
        QTRY_COMPARE(file.stalled.load(), held_reads);
    }

    QCOMPARE(error, fails ? std::make_error_code(std::errc::io_error)
                          : std::make_error_code(std::errc::operation_canceled));
    QCOMPARE(file.in_flight.load(), 0);
    // Those held when it came end, and no other begins.
    QCOMPARE(file.reads_after_stop.load(), 0);
    QVERIFY(progress.bytes_read.load() < faked_size);
}

void LookupTest::stopped_read_keeps_image() {
    font_image font;
    const QByteArray held = font_bytes(300, 10, 3);
    read_font_image(font, write_file(dir_, "held.89y", held));
    std::stop_source stop;
    stop.request_stop();
    lookup::read_progress progress;
    try {
        read_font_image(font, write_file(dir_, "stopped.89y", patterned_bytes(sliced_from)),
                        {.progress = &progress, .stop = stop.get_token()});
        QFAIL("the read went on");
    } catch (const std::filesystem::filesystem_error& e) {
        QCOMPARE(e.code(), std::make_error_code(std::errc::operation_canceled));
    }
    QCOMPARE(image_bytes(font), held);
    QCOMPARE(progress.size.load(), std::uint64_t(sliced_from));
    QCOMPARE(progress.bytes_read.load(), std::uint64_t(0));
}

QTEST_GUILESS_MAIN(LookupTest)
#include "tst_lookup.moc"
