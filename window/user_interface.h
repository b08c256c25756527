#pragma once

#include <QString>

#include <filesystem>
#include <optional>

// What the commands need of the toolkit. Every call is modal and returns when the user is done.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // The file chosen in the Open dialog, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> choose_file_to_open(const QString& filter) = 0;
    // The text typed, or empty text when the user cancels.
    virtual QString ask_text(const QString& prompt, const QString& title,
                             const QString& default_text) = 0;
    // A message with an OK button only and no icon.
    virtual void show_message(const QString& text, const QString& title) = 0;
    virtual void close_main_window() = 0;
};
