#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

#include "font_reader.h"
#include "user_interface.h"

// Plays the user from a script: what the Open dialog returns, whether the read is cancelled, then
// the answers typed at the prompt, in order. Records everything the commands show. The file is
// read as the program reads it, only not on a thread of its own.
class ScriptedUi final : public UserInterface, public FontReader {
public:
    struct Prompt {
        QString prompt;
        QString title;
        QString default_text;
    };
    struct Message {
        QString text;
        QString title;
    };

    std::optional<std::filesystem::path> chosen_file;  // nothing: the user cancels
    // What happens to the file system while the Open dialog is up: between the choice of a file
    // and its read.
    std::function<void()> after_choosing;
    // What the user does while each dialog, or the read, is up.
    std::function<void()> meanwhile;
    bool cancels_the_read = false;
    QStringList answers;

    QStringList filters;
    int reads = 0;
    QList<Prompt> prompts;
    QList<Message> messages;
    int closes = 0;
    bool ran_out_of_answers = false;

    std::optional<std::filesystem::path> choose_file_to_open(const QString& filter) override {
        filters << filter;
        if (meanwhile) meanwhile();
        if (after_choosing) after_choosing();
        return chosen_file;
    }

    std::optional<lookup::font_image> read(const std::filesystem::path& path) override {
        ++reads;
        if (meanwhile) meanwhile();
        if (cancels_the_read) return std::nullopt;
        lookup::font_image image;
        lookup::read_font_image(image, path);
        return image;
    }

    QString ask_text(const QString& prompt, const QString& title,
                     const QString& default_text) override {
        prompts << Prompt{prompt, title, default_text};
        if (meanwhile) meanwhile();
        if (answers.isEmpty()) {
            // Letters end the command, so a script that is too short cannot loop for ever.
            ran_out_of_answers = true;
            return QStringLiteral("end of script");
        }
        return answers.takeFirst();
    }

    void show_message(const QString& text, const QString& title) override {
        messages << Message{text, title};
        if (meanwhile) meanwhile();
    }

    void close_main_window() override { ++closes; }
};

// Answers are written with a '.' for the decimal point of the user's locale, so the same rows
// hold in every locale the tests run under.
inline QStringList in_user_locale(QStringList answers) {
    const QString point = QLocale::system().decimalPoint();
    for (QString& answer : answers) answer.replace(u'.', point);
    return answers;
}

// Whether the user's locale is the one LC_ALL names, so a run meant for a decimal comma cannot
// quietly test the decimal point again.
inline bool runs_in_the_locale_asked_for() {
    const QString asked = qEnvironmentVariable("LC_ALL");
    const QString name = QLocale::system().name();
    const bool same = asked.isEmpty() || asked.startsWith(u'C') || asked.startsWith(name);
    if (!same) qWarning("LC_ALL is %s, the locale is %s", qPrintable(asked), qPrintable(name));
    return same;
}
