#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QInputDialog>
#include <QObject>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

// Answers the modal dialogs that a command opens, one step at a time, each once its dialog is up
// (and in the state it waits for), from a timer that polls for the active modal widget, so a test
// can drive real dialogs. A dialog that does not come within a
// few seconds is given up on: from then on every modal is ended, the prompt with letters, which
// ends the command, and a read's progress with its Cancel, so the test always ends.
class ModalScript : public QObject {
public:
    ModalScript() {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
    }

    template <typename Dialog>
    ModalScript& then(const char* what, std::function<void(Dialog*)> act) {
        return when<Dialog>(
            what, [](Dialog*) { return true; }, act);
    }

    // Acts once the dialog is `ready`.
    template <typename Dialog>
    ModalScript& when(const char* what, std::function<bool(Dialog*)> ready,
                      std::function<void(Dialog*)> act) {
        steps_.push_back({what, [ready, act](QWidget* w) {
                              auto* dialog = qobject_cast<Dialog*>(w);
                              const bool acts = dialog && ready(dialog);
                              if (acts) act(dialog);
                              return acts;
                          }});
        return *this;
    }

    void start() {
        deadline_ = QDeadlineTimer(5000);
        timer_.start();
    }

    [[nodiscard]] bool finished() const { return steps_.empty(); }
    QStringList failures;

private:
    struct Step {
        const char* what;
        std::function<bool(QWidget*)> act;
    };

    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (aborting_) {
            abort(modal);
        } else if (steps_.empty()) {
            timer_.stop();
        } else if (modal && modal->isActiveWindow() && steps_.front().act(modal)) {
            steps_.pop_front();
            deadline_ = QDeadlineTimer(5000);
        } else if (deadline_.hasExpired()) {
            failures << QStringLiteral("no dialog came for: %1").arg(steps_.front().what);
            steps_.clear();
            aborting_ = true;
        }
    }

    static void abort(QWidget* modal) {
        if (auto* prompt = qobject_cast<QInputDialog*>(modal)) {
            prompt->setTextValue(QStringLiteral("abort"));
            prompt->accept();
        } else if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            progress->close();  // as its close box does: it cancels
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    }

    QTimer timer_;
    QDeadlineTimer deadline_;
    std::deque<Step> steps_;
    bool aborting_ = false;
};
