#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

#include "user_interface.h"

// Plays the user from a script: what the Open dialog returns, then the answers typed at the
// prompt, in order. Records everything the commands show.
class ScriptedUi final : public UserInterface {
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
    QStringList answers;

    QStringList filters;
    QList<Prompt> prompts;
    QList<Message> messages;
    int closes = 0;
    bool ran_out_of_answers = false;

    std::optional<std::filesystem::path> choose_file_to_open(const QString& filter) override {
        filters << filter;
        return chosen_file;
    }

    QString ask_text(const QString& prompt, const QString& title,
                     const QString& default_text) override {
        prompts << Prompt{prompt, title, default_text};
        if (answers.isEmpty()) {
            // Letters end the command, so a script that is too short cannot loop for ever.
            ran_out_of_answers = true;
            return QStringLiteral("end of script");
        }
        return answers.takeFirst();
    }

    void show_message(const QString& text, const QString& title) override {
        messages << Message{text, title};
    }

    void close_main_window() override { ++closes; }
};
