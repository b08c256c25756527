#pragma once

#include <QString>

#include <filesystem>

// A file name from the toolkit as the operating system spells it, non-ASCII characters included.
[[nodiscard]] std::filesystem::path native_path(const QString& file_name);
