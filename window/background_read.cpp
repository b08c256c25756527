#include "background_read.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "file_dialog.h"
#include "qt_user_interface.h"

using namespace std::chrono_literals;

namespace {

// One read, shared by the thread that reads and the command that waits for it: whichever is done
// with it last frees it, and with it what a read that was given up has read.
struct Job {
    std::filesystem::path path;
    std::stop_source stop;
    lookup::read_progress progress;
    // The thread's outcome, written before it sets `ended`.
    lookup::font_image image;
    std::exception_ptr error;
    std::atomic<bool> ended = false;
    // The loop the command waits in, while it waits: the thread wakes it when it ends.
    std::mutex waiting_guard;
    QEventLoop* waiting = nullptr;

    [[nodiscard]] bool hasEnded() const { return ended.load(std::memory_order_acquire); }

    void waitIn(QEventLoop* loop) {
        const std::lock_guard lock(waiting_guard);
        waiting = loop;
    }
};

std::shared_ptr<Job> startReading(const std::filesystem::path& path,
                                  const BackgroundRead::ReadFunction& read) {
    auto job = std::make_shared<Job>();
    job->path = path;
    // Never joined: a read stalled on a medium that has gone away must not hold up the exit.
    std::thread([job, read] {
        try {
            read(job->image, job->path,
                 {.progress = &job->progress, .stop = job->stop.get_token()});
        } catch (...) {
            job->error = std::current_exception();
        }
        job->ended.store(true, std::memory_order_release);
        // Queued to the loop's own thread, and dropped with the loop if it goes first. Where it
        // cannot be queued, the progress dialog's next look sees the end.
        try {
            const std::lock_guard lock(job->waiting_guard);
            if (job->waiting) {
                QMetaObject::invokeMethod(job->waiting, &QEventLoop::quit, Qt::QueuedConnection);
            }
        } catch (...) {
        }
    }).detach();
    return job;
}

// The share of the file read so far, in percent; busy until the file is open and its length known.
void showProgress(QProgressBar& bar, const lookup::read_progress& progress) {
    const std::uint64_t size = progress.size.load(std::memory_order_relaxed);
    const std::uint64_t read = std::min(progress.bytes_read.load(std::memory_order_relaxed), size);
    bar.setRange(0, size == 0 ? 0 : 100);
    if (size != 0) bar.setValue(static_cast<int>(read * 100 / size));
}

// Waits for the read in a progress dialog, modal to `window`: the file's name, the share read,
// and Qt's own Cancel. Whether the read ended before the user cancelled it.
bool waitShowingProgress(QWidget& window, Job& job, QEventLoop& loop) {
    QProgressDialog dialog(&window);
    dialog.setWindowTitle(FileDialog::title());
    dialog.setLabelText(QFileInfo(job.path).fileName());
    auto* bar = new QProgressBar;
    // Named for screen readers by what the dialog shows, so that its value is not a bare number.
    bar->setAccessibleName(dialog.labelText());
    dialog.setBar(bar);
    showProgress(*bar, job.progress);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &dialog, [&] {
        showProgress(*bar, job.progress);
        if (job.hasEnded()) loop.quit();
    });
    ticks.start(100ms);
    // Its button, Escape and its close box.
    bool cancelled = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        cancelled = true;
        loop.quit();
    });
    dialog.resize(std::max(dialog.sizeHint().width(), widthForTitle(dialog)),
                  dialog.sizeHint().height());
    dialog.open();
    if (!job.hasEnded()) loop.exec();
    return job.hasEnded() && !cancelled;
}

}  // namespace

std::optional<lookup::font_image> BackgroundRead::read(const std::filesystem::path& path) {
    const std::shared_ptr<Job> job = startReading(path, read_);
    QEventLoop loop;
    job->waitIn(&loop);
    const auto doneWaiting = qScopeGuard([&job] { job->waitIn(nullptr); });
    // Given up, the read stops at its next read from the file.
    auto giveUp = qScopeGuard([&job] { job->stop.request_stop(); });

    // A moment without a dialog, so that a quick read shows none. The window answers and
    // repaints; what the user does meanwhile waits, as it would for a dialog.
    bool delayed = false;
    QTimer::singleShot(delay_, &loop, [&] {
        delayed = true;
        loop.quit();
    });
    if (!job->hasEnded()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Otherwise the application is quitting, and every loop returns at once.
    if (!job->hasEnded() && !(delayed && waitShowingProgress(window_, *job, loop))) {
        return std::nullopt;
    }
    giveUp.dismiss();
    if (job->error) std::rethrow_exception(job->error);
    return std::move(job->image);
}
