#include <qpa/qwindowsysteminterface.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "background_read.h"
#include "file_dialog.h"
#include "font_fixture.h"
#include "modal_script.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A read on a slow medium, played by the test: it counts what the test says, and waits until the
// test lets it go on; then it reads the file as the program does, or fails.
struct SlowRead {
    std::atomic<std::uint64_t> size = 1000;  // 0: the file is not open yet
    std::atomic<std::uint64_t> counted = 0;
    std::atomic<bool> held = true;
    std::atomic<bool> running = false;
    std::atomic<bool> saw_stop = false;
    bool fails = false;

    BackgroundRead::ReadFunction function() {
        return [this](lookup::font_image& image, const std::filesystem::path& path,
                      const lookup::read_options& options) {
            running = true;
            // Bounded, so that a test that goes wrong still ends.
            for (int i = 0; held && i < 20'000; ++i) {
                options.progress->size = size.load();
                options.progress->bytes_read = counted.load();
                std::this_thread::sleep_for(1ms);
            }
            const bool fail = fails;
            saw_stop = options.stop.stop_requested();
            running = false;  // the last this test's object is touched: the test may then end
            if (fail) {
                throw std::filesystem::filesystem_error("cannot read font file", path,
                                                        std::make_error_code(std::errc::io_error));
            }
            lookup::read_font_image(image, path);
        };
    }
};

QProgressBar* bar(QProgressDialog* dialog) { return dialog->findChild<QProgressBar*>(); }

// Whether a progress dialog was shown while it lived.
class ProgressShown : public QObject {
public:
    ProgressShown() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) seen = true;
        return false;
    }
    bool seen = false;
};

}  // namespace

class BackgroundReadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void quick_read_shows_nothing();
    void end_of_read_wakes_the_command();
    void slow_read_shows_its_progress();
    void keys_wait_for_the_dialog();
    void cancel_gives_the_read_up_data();
    void cancel_gives_the_read_up();
    void failed_read_throws_its_error();
    // Last: the application stays on its way out for the rest of the run.
    void quitting_gives_the_read_up();

private:
    std::filesystem::path font_;
    QTemporaryDir dir_;
    QWidget window_;
};

void BackgroundReadTest::initTestCase() {
    QVERIFY(dir_.isValid());
    font_ = write_file(dir_, u"slow.89y"_s, font_bytes(4096, 8, 0));
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
}

void BackgroundReadTest::quick_read_shows_nothing() {
    const ProgressShown shown;
    const auto image = BackgroundRead(window_).read(font_);
    QVERIFY(image);
    QCOMPARE(image_bytes(*image), font_bytes(4096, 8, 0));
    QVERIFY(!shown.seen);
}

void BackgroundReadTest::end_of_read_wakes_the_command() {
    // The read ends while the command waits for it: the command goes on at once, not when its
    // progress would show, however long that takes. Left waiting, it would go on only then.
    constexpr auto delay = 20s;
    SlowRead slow;
    QTimer::singleShot(0, this, [&slow] { slow.held = false; });  // once the command waits
    QElapsedTimer waited;
    waited.start();
    const auto image = BackgroundRead(window_, slow.function(), delay).read(font_);
    QVERIFY(image);
    QCOMPARE_LT(waited.elapsed(), std::chrono::milliseconds(delay / 2).count());
    QTRY_VERIFY(!slow.running);
}

void BackgroundReadTest::slow_read_shows_its_progress() {
    SlowRead slow;
    slow.size = 0;
    QStringList seen;
    ModalScript script;
    script
        .then<QProgressDialog>("the progress dialog",
                               [&](QProgressDialog* dialog) {
                                   seen << dialog->windowTitle() << dialog->labelText()
                                        << bar(dialog)->accessibleName();
                                   QCOMPARE(dialog->parentWidget(), &window_);
                                   QVERIFY(dialog->isModal());
                                   auto* cancel = dialog->findChild<QPushButton*>();
                                   QVERIFY(cancel);
                                   QCOMPARE(cancel->text(), QProgressDialog::tr("Cancel"));
                                   QCOMPARE(bar(dialog)->maximum(), 0);  // busy: no length yet
                                   slow.size = 1000;
                                   slow.counted = 250;
                               })
        // Busy until the file's length is known, then the share read.
        .when<QProgressDialog>(
            "a quarter read", [](QProgressDialog* dialog) { return bar(dialog)->value() == 25; },
            [&](QProgressDialog*) { slow.counted = 750; })
        .when<QProgressDialog>(
            "three quarters read",
            [](QProgressDialog* dialog) { return bar(dialog)->value() == 75; },
            [&](QProgressDialog*) { slow.held = false; });
    script.start();
    const auto image = BackgroundRead(window_, slow.function()).read(font_);

    QVERIFY2(script.finished() && script.failures.isEmpty(), qPrintable(script.failures.join(' ')));
    // Its bar named by the file's name too, for screen readers.
    QCOMPARE(seen, (QStringList{FileDialog::title(), u"slow.89y"_s, u"slow.89y"_s}));
    QVERIFY(image);
    QCOMPARE(image_bytes(*image), font_bytes(4096, 8, 0));
    QVERIFY(!QApplication::activeModalWidget());
}

void BackgroundReadTest::keys_wait_for_the_dialog() {
    // Ctrl+O typed as the read begins, before its dialog shows, as a keyboard types it: queued by
    // the window system. It must not run a command inside the read; the dialog then takes it.
    QAction command(&window_);
    command.setShortcut(Qt::CTRL | Qt::Key_O);
    window_.addAction(&command);
    int ran = 0;
    connect(&command, &QAction::triggered, this, [&ran] { ++ran; });
    window_.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window_));
    QTimer::singleShot(0, this, [this] {
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window_.windowHandle(), type, Qt::Key_O, Qt::ControlModifier);
        }
    });
    SlowRead slow;
    ModalScript script;
    script.then<QProgressDialog>("the progress dialog",
                                 [](QProgressDialog* dialog) { dialog->close(); });
    script.start();
    const auto image = BackgroundRead(window_, slow.function()).read(font_);
    slow.held = false;
    QTRY_VERIFY(!slow.running);
    QVERIFY(!image);
    QCOMPARE(ran, 0);
    window_.removeAction(&command);
}

void BackgroundReadTest::cancel_gives_the_read_up_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("its Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("its close box") << 2;
}

void BackgroundReadTest::cancel_gives_the_read_up() {
    QFETCH(int, how);

    SlowRead slow;
    ModalScript script;
    script.then<QProgressDialog>("the progress dialog", [&](QProgressDialog* dialog) {
        switch (how) {
            case 0:
                dialog->findChild<QPushButton*>()->click();
                break;
            case 1:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case 2:
                dialog->close();
                break;
        }
    });
    script.start();
    const auto image = BackgroundRead(window_, slow.function()).read(font_);
    const bool still_reading = slow.running;
    slow.held = false;

    QVERIFY2(script.finished() && script.failures.isEmpty(), qPrintable(script.failures.join(' ')));
    QVERIFY(!image);
    QVERIFY(still_reading);  // the command did not wait for the read
    QTRY_VERIFY(!slow.running);
    QVERIFY(slow.saw_stop);
    QVERIFY(!QApplication::activeModalWidget());
    // A new read goes on at once, whatever the old one does.
    QVERIFY(BackgroundRead(window_).read(font_));
}

void BackgroundReadTest::failed_read_throws_its_error() {
    SlowRead failing;
    failing.held = false;
    failing.fails = true;
    QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error,
                             (void)BackgroundRead(window_, failing.function()).read(font_));
}

void BackgroundReadTest::quitting_gives_the_read_up() {
    SlowRead slow;
    ModalScript script;
    script.then<QProgressDialog>("the progress dialog",
                                 [](QProgressDialog*) { QCoreApplication::exit(0); });
    script.start();
    const auto image = BackgroundRead(window_, slow.function()).read(font_);
    slow.held = false;
    QVERIFY(script.finished());
    QVERIFY(!image);
    QTRY_VERIFY(!slow.running);
    QVERIFY(slow.saw_stop);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    BackgroundReadTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_background_read.moc"
