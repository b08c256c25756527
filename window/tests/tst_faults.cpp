#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "commands.h"
#include "font_fixture.h"
#include "memory_limit.h"
#include "scripted_ui.h"

#if defined(__unix__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// The scripted user, and something that happens to the file system while the Open dialog is up:
// between the choice of a file and its read.
class MeddlingUi final : public UserInterface {
public:
    ScriptedUi user;
    std::function<void()> meanwhile;

    std::optional<std::filesystem::path> choose_file_to_open(const QString& filter) override {
        auto chosen = user.choose_file_to_open(filter);
        if (meanwhile) meanwhile();
        return chosen;
    }
    QString ask_text(const QString& prompt, const QString& title,
                     const QString& default_text) override {
        return user.ask_text(prompt, title, default_text);
    }
    void show_message(const QString& text, const QString& title) override {
        user.show_message(text, title);
    }
    void close_main_window() override { user.close_main_window(); }
};

QStringList shown(const ScriptedUi& ui) {
    QStringList texts;
    for (const auto& message : ui.messages) texts << message.text;
    return texts;
}

const QByteArray held_font = font_bytes(300, 10, 3);   // glyph 2 is at 615
const QByteArray chosen_font = font_bytes(300, 8, 0);  // glyph 65 is at 1114, glyph n at 594 + 8n

lookup::font_image image_of(const QByteArray& bytes) {
    return lookup::font_image(
        std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

enum class Change {
    removed,
    unreadable,
    directory,
    fifo,
    dangling_link,
    link_loop,
    truncated,
};

}  // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void file_changes_before_the_read_data();
    void file_changes_before_the_read();
    void file_larger_than_memory_allows();
    void file_of_2_gib_and_more();
    void prompt_answers_data();
    void prompt_answers();
    void thousand_pick_glyph_runs();

private:
    std::filesystem::path path(const QString& name) const {
        return fixture_path(dir_.filePath(name));
    }
    // Pick Glyph on the image held, to show that the program goes on with it.
    static QStringList pick(lookup::font_image& image, const QString& answer) {
        ScriptedUi ui;
        ui.answers = QStringList{answer};
        Commands(ui, image).pick_glyph();
        return shown(ui);
    }

    QTemporaryDir dir_;
};

void FaultsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(runs_in_the_locale_asked_for());
    // Open to every user, so a file made unreadable is refused for its own mode, not the folder's.
    QVERIFY(QFile::setPermissions(
        dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    write_file(dir_, "font.89y", chosen_font);
}

void FaultsTest::file_changes_before_the_read_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("read");        // whether the read still succeeds
    QTest::addColumn<bool>("posix_only");  // a change only POSIX systems make

    QTest::newRow("removed") << Change::removed << false << false;
    QTest::newRow("read permission lost") << Change::unreadable << false << true;
    QTest::newRow("replaced by a folder") << Change::directory << false << false;
    QTest::newRow("replaced by a named pipe") << Change::fifo << false << true;
    QTest::newRow("replaced by a dangling link") << Change::dangling_link << false << true;
    QTest::newRow("replaced by a link to itself") << Change::link_loop << false << true;
    QTest::newRow("cut to 100 bytes") << Change::truncated << true << false;
}

void FaultsTest::file_changes_before_the_read() {
    QFETCH(Change, change);
    QFETCH(bool, read);
#if !defined(__unix__)
    QFETCH(bool, posix_only);
    if (posix_only) QSKIP("needs POSIX permissions, pipes and links");
#endif

    const QString name = dir_.filePath("changing.89y");
    const std::filesystem::path chosen = path("changing.89y");
    QFile::remove(name);
    write_file(dir_, "changing.89y", chosen_font);
    const auto clean_up = qScopeGuard([&] {
#if defined(__unix__)
        ::chmod(chosen.c_str(), 0600);
#endif
        std::error_code code;
        std::filesystem::remove_all(chosen, code);
    });

#if defined(__unix__)
    int pipe_end = -1;
    bool dropped_to_nobody = false;
    std::optional<bool> unreadable;  // whether an open really failed for lack of permission
#endif
    MeddlingUi ui;
    ui.user.chosen_file = chosen;
    ui.user.answers = QStringList{"65"};
    ui.meanwhile = [&] {
        const auto replace = [&] { QVERIFY(std::filesystem::remove(chosen)); };
        switch (change) {
            case Change::removed:
                replace();
                break;
            case Change::directory:
                replace();
                std::filesystem::create_directory(chosen);
                break;
            case Change::truncated:
                QVERIFY(QFile::resize(name, 100));
                break;
#if defined(__unix__)
            case Change::unreadable:
                QVERIFY(::chmod(chosen.c_str(), 0) == 0);
                // Root reads whatever the mode says: take the permissions of an ordinary user
                // for as long as the command runs.
                if (geteuid() == 0) dropped_to_nobody = ::seteuid(65534) == 0;
                if (const int fd = ::open(chosen.c_str(), O_RDONLY); fd >= 0) {
                    ::close(fd);
                    unreadable = false;
                } else {
                    unreadable = errno == EACCES;
                }
                break;
            case Change::fifo:
                replace();
                QVERIFY(::mkfifo(chosen.c_str(), 0600) == 0);
                // A writer holds the pipe open, so no open of it can block the test.
                pipe_end = ::open(chosen.c_str(), O_RDWR | O_NONBLOCK);
                QVERIFY(pipe_end >= 0);
                break;
            case Change::dangling_link:
                replace();
                std::filesystem::create_symlink(path("nowhere.89y"), chosen);
                break;
            case Change::link_loop:
                replace();
                std::filesystem::create_symlink(chosen, chosen);
                break;
#else
            default:
                break;
#endif
        }
    };

    lookup::font_image image = image_of(held_font);
    Commands(ui, image).open();
#if defined(__unix__)
    if (dropped_to_nobody) QVERIFY(::seteuid(0) == 0);
    if (pipe_end >= 0) ::close(pipe_end);

    if (change == Change::unreadable && unreadable != true) {
        QSKIP("cannot make the file unreadable here: no ordinary user's permissions to take");
    }
#endif
    QCOMPARE(ui.user.filters.size(), 1);
    QCOMPARE(ui.user.prompts.size(), read ? 1 : 0);
    QCOMPARE(shown(ui.user), QStringList());  // silent, whatever happened
    QCOMPARE(image_bytes(image), read ? chosen_font.first(100) : held_font);
    QCOMPARE(pick(image, "2"), read ? QStringList() : QStringList{"615"});
}

void FaultsTest::file_larger_than_memory_allows() {
    const qint64 size = unallocatable_size();
    if (size == 0) QSKIP("no way here to make an allocation fail");
    QFile file(dir_.filePath("huge.89y"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size)) QSKIP("the file system cannot hold the sparse file");
    file.close();
    const auto remove = qScopeGuard([&] { file.remove(); });

    lookup::font_image image = image_of(held_font);
    ScriptedUi ui;
    ui.chosen_file = path("huge.89y");
    ui.answers = QStringList{"65"};
    {
        const AddressSpaceLimit limit;
        QVERIFY(limit.in_force());
        Commands(ui, image).open();
    }
    QCOMPARE(ui.prompts.size(), 0);
    QCOMPARE(shown(ui), QStringList());
    QCOMPARE(image_bytes(image), held_font);
    QCOMPARE(pick(image, "2"), QStringList{"615"});
}

void FaultsTest::file_of_2_gib_and_more() {
    // Past what one read(2) moves on Linux, and past the range of a 32-bit size.
    const qint64 size = (qint64(1) << 31) + 4096 + 7;
    QFile file(dir_.filePath("large.89y"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size)) QSKIP("the file system cannot hold a sparse file over 2 GiB");
    const auto remove = qScopeGuard([&] { file.remove(); });
    QVERIFY(file.seek(176) && file.putChar(char(8)) && file.seek(178) && file.putChar(char(2)));
    QVERIFY(file.seek(size - 1) && file.putChar('Z'));
    file.close();

    lookup::font_image image = image_of(held_font);
    ScriptedUi ui;
    ui.chosen_file = path("large.89y");
    ui.answers = QStringList{"", "65"};
    Commands(ui, image).open();
    QCOMPARE(ui.prompts.size(), 2);
    QCOMPARE(shown(ui), QStringList{"1116"});
    QCOMPARE(qint64(image.bytes().size()), size);
    QCOMPARE(char(image.bytes().back()), 'Z');
    QCOMPARE(pick(image, "255"), QStringList{"2636"});
}

void FaultsTest::prompt_answers_data() {
    QTest::addColumn<bool>("open");  // Open with the font chosen, or Pick Glyph on it held
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("messages");

    const struct {
        const char* name;
        QStringList answers;
        QStringList messages;
    } rows[] = {
        {"empty asks again", {"", "65"}, {"1114"}},
        {"blanks only", {" \t "}, {}},
        {"blanks around a number", {" \t65\n "}, {"1114"}},
        {"nan", {"nan"}, {}},
        {"inf", {"inf"}, {}},
        {"-inf", {"-inf"}, {}},
        {"beyond a double", {"1e400"}, {}},
        {"below the least double", {"1e-400"}, {}},
        {"-0 asks again", {"-0", "1"}, {"602"}},
        {"hexadecimal", {"0x41"}, {}},
        {"1 MiB of digits", {QString(1 << 20, u'9')}, {}},
        {"1 MiB of letters", {QString(1 << 20, u'x')}, {}},
        {"1 with a fraction of 1 MiB of zeros", {"1." + QString(1 << 20, u'0')}, {"602"}},
        {"65 inside 1 MiB of blanks",
         {QString(1 << 19, u' ') + "65" + QString(1 << 19, u' ')},
         {"1114"}},
        {"embedded NUL",
         {QString::fromUtf16(u"6\0"
                             "5",
                             3)},
         {}},
        {"NUL after the number", {QString::fromUtf16(u"65\0", 3)}, {}},
        {"invalid UTF-8",
         {QString::fromUtf8("6\xff"
                            "5")},
         {}},
        {"lone surrogate", {QString(QChar(0xD800)) + "65"}, {}},
        {"right-to-left mark before the digits", {QString::fromUtf8("\u200f65")}, {}},
        {"right-to-left override", {QString::fromUtf8("\u202e56")}, {}},
        {"Arabic-Indic digits", {QString::fromUtf8("\u0666\u0665")}, {}},
        {"Hebrew letters", {QString::fromUtf8("\u05d0\u05d1")}, {}},
        {"combining accent on a digit", {QString::fromUtf8("6\u03015")}, {}},
        {"combining accent after the number", {QString::fromUtf8("65\u0301")}, {}},
        {"asked again twice, then letters", {"", "0", "abc"}, {}},
    };
    for (const bool open : {true, false}) {
        for (const auto& row : rows) {
            QTest::addRow("%s: %s", open ? "open" : "pick", row.name)
                << open << in_user_locale(row.answers) << row.messages;
        }
    }
}

void FaultsTest::prompt_answers() {
    QFETCH(bool, open);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);

    const QByteArray& before = open ? held_font : chosen_font;
    lookup::font_image image = image_of(before);
    ScriptedUi ui;
    ui.chosen_file = path("font.89y");
    ui.answers = answers;
    Commands commands(ui, image);
    open ? commands.open() : commands.pick_glyph();

    QCOMPARE(ui.prompts.size(), answers.size());
    QVERIFY(!ui.ran_out_of_answers);
    QCOMPARE(shown(ui), messages);
    // The read succeeded, so the chosen font is held whatever the answers did.
    QCOMPARE(image_bytes(image), chosen_font);
    QCOMPARE(pick(image, "65"), QStringList{"1114"});
}

void FaultsTest::thousand_pick_glyph_runs() {
    lookup::font_image image = image_of(chosen_font);
    ScriptedUi ui;
    Commands commands(ui, image);

    // Glyphs spread over the range; some runs ask again first, some end at letters.
    const auto run = [&](int i) {
        const int n = 1 + (i * 37) % 255;
        ui.answers = i % 10 == 7   ? QStringList{"abc"}
                     : i % 10 == 3 ? QStringList{"", QString::number(n)}
                                   : QStringList{QString::number(n)};
        const qsizetype prompts = ui.answers.size();
        commands.pick_glyph();
        const QStringList want =
            i % 10 == 7 ? QStringList() : QStringList{QString::number(594 + 8 * n)};
        const bool right = shown(ui) == want && ui.prompts.size() == prompts &&
                           ui.answers.isEmpty() && !ui.ran_out_of_answers;
        ui.messages.clear();
        ui.prompts.clear();
        return right;
    };

    for (int i = 0; i < 50; ++i) QVERIFY2(run(i), qPrintable(QString::number(i)));
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
    const auto before = memory_use();
#endif
    for (int i = 0; i < 1000; ++i) QVERIFY2(run(i), qPrintable(QString::number(i)));
    QCOMPARE(image_bytes(image), chosen_font);
#if defined(__linux__) && !defined(GLYPHWRIGHT_ASAN)
    // Under the sanitizer freed memory is held in quarantine; LeakSanitizer checks leaks there.
    const auto after = memory_use();
    QVERIFY(before && after);
    QVERIFY2(
        after->first - before->first < 4 << 20,
        qPrintable(QString("resident size grew by %1 bytes").arg(after->first - before->first)));
#endif
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
