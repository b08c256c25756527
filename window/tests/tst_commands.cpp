#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <utility>

#include "commands.h"
#include "font_fixture.h"
#include "scripted_ui.h"

namespace {

const QString filter = Commands::fileFilter();

// The fixtures a row names; "missing.89y" is never written.
const std::map<QString, QByteArray>& fixtures() {
    static const std::map<QString, QByteArray> files{
        {"held.89y", font_bytes(300, 10, 3)},   // glyph 2 is at 615
        {"font.89y", font_bytes(300, 8, 0)},    // glyph 65 is at 1114
        {"short.89y", font_bytes(100, 8, 0)},   // no header
        {"steep.89y", font_bytes(300, 255, 0)}  // glyph 134 overflows
    };
    return files;
}

}  // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void command_data();
    void command();
    void cancel_in_the_dialog_repeatedly();
    void cancel_while_it_reads();
    void pick_glyph_again_after_open();
    void quit_closes_the_window();
    void one_command_at_a_time();

private:
    std::filesystem::path path(const QString& name) const {
        return fixture_path(dir_.filePath(name));
    }
    void hold(lookup::font_image& image, const QString& name) const {
        if (!name.isEmpty()) lookup::read_font_image(image, path(name));
    }

    QTemporaryDir dir_;
};

void CommandsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    for (const auto& [name, bytes] : fixtures()) write_file(dir_, name, bytes);
    QVERIFY(runs_in_the_locale_asked_for());
}

void CommandsTest::command_data() {
    QTest::addColumn<bool>("open");       // Open, or Pick Glyph from the menu
    QTest::addColumn<QString>("held");    // the image held before: a fixture, or none
    QTest::addColumn<QString>("chosen");  // the file chosen in the dialog, or none: Cancel
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("held_after");

    const auto open = [](const char* name, const char* held, const char* chosen,
                         QStringList answers, QStringList messages, const char* after) {
        QTest::newRow(name) << true << held << chosen << in_user_locale(answers) << messages
                            << after;
    };
    const auto pick = [](const char* name, const char* held, QStringList answers,
                         QStringList messages) {
        QTest::newRow(name) << false << held << "" << in_user_locale(answers) << messages << held;
    };

    open("open: cancel in the dialog, no image yet", "", "", {}, {}, "");
    open("open: cancel in the dialog, image held", "held.89y", "", {}, {}, "held.89y");
    open("open: glyph 65", "held.89y", "font.89y", {"65"}, {"1114"}, "font.89y");
    open("open: empty, 0, 256, 0.5, then 65", "", "font.89y", {"", "0", "256", "0.5", "65"},
         {"1114"}, "font.89y");
    open("open: cancel at the prompt asks again", "", "font.89y", {"", "", "1"}, {"602"},
         "font.89y");
    // The answer is read in the user's locale: "1,5" under a decimal comma.
    open("open: 1.5 is glyph 2", "", "font.89y", {"1.5"}, {"610"}, "font.89y");
    open("open: letters end silently, new image held", "held.89y", "font.89y", {"abc"}, {},
         "font.89y");
    open("open: 100-byte file is held, no position", "held.89y", "short.89y", {"65"}, {},
         "short.89y");
    open("open: overflow ends silently, new image held", "held.89y", "steep.89y", {"134"}, {},
         "steep.89y");
    open("open: largest glyph before the overflow", "", "steep.89y", {"133"}, {"34262"},
         "steep.89y");
    open("open: missing file keeps the image", "held.89y", "missing.89y", {}, {}, "held.89y");

    pick("pick: glyph 2 of the image held", "held.89y", {"2"}, {"615"});
    pick("pick: no image yet", "", {"65"}, {});
    pick("pick: image without a header", "short.89y", {"65"}, {});
    pick("pick: overflow", "steep.89y", {"255"}, {});
    pick("pick: letters", "held.89y", {"abc"}, {});
    pick("pick: inf after an empty answer", "held.89y", {"", "inf"}, {});
}

void CommandsTest::command() {
    QFETCH(bool, open);
    QFETCH(QString, held);
    QFETCH(QString, chosen);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(QString, held_after);

    lookup::font_image image;
    hold(image, held);
    ScriptedUi ui;
    if (!chosen.isEmpty()) ui.chosen_file = path(chosen);
    ui.answers = answers;

    Commands commands(ui, ui, image);
    open ? commands.open() : commands.pick_glyph();

    QCOMPARE(ui.filters, open ? QStringList{filter} : QStringList{});
    QCOMPARE(ui.reads, open && !chosen.isEmpty() ? 1 : 0);
    const bool asked = !open || (!chosen.isEmpty() && chosen != "missing.89y");
    QCOMPARE(ui.prompts.size(), asked ? qMax(answers.size(), qsizetype(1)) : 0);
    QVERIFY(!ui.ran_out_of_answers);
    QVERIFY(ui.answers.isEmpty());
    for (const auto& prompt : ui.prompts) {
        QCOMPARE(prompt.prompt, "Enter character # (1-255):");
        QCOMPARE(prompt.title, "Pick Glyph");
        QCOMPARE(prompt.default_text, QString());
    }
    QStringList shown;
    for (const auto& message : ui.messages) {
        QCOMPARE(message.title, "Glyphwright");
        shown << message.text;
    }
    QCOMPARE(shown, messages);
    QCOMPARE(image.is_absent(), held_after.isEmpty());
    if (!held_after.isEmpty()) QCOMPARE(image_bytes(image), fixtures().at(held_after));
    QCOMPARE(ui.closes, 0);
}

void CommandsTest::cancel_in_the_dialog_repeatedly() {
    lookup::font_image image;
    hold(image, "held.89y");
    ScriptedUi ui;
    Commands commands(ui, ui, image);
    for (int i = 0; i < 3; ++i) commands.open();
    QCOMPARE(ui.filters, QStringList(3, filter));
    QVERIFY(ui.prompts.isEmpty());
    QVERIFY(ui.messages.isEmpty());
    QCOMPARE(image_bytes(image), fixtures().at("held.89y"));
}

void CommandsTest::cancel_while_it_reads() {
    lookup::font_image image;
    hold(image, "held.89y");
    ScriptedUi ui;
    ui.chosen_file = path("font.89y");
    ui.cancels_the_read = true;
    Commands commands(ui, ui, image);
    commands.open();
    QCOMPARE(ui.reads, 1);
    QVERIFY(ui.prompts.isEmpty());
    QVERIFY(ui.messages.isEmpty());
    QCOMPARE(image_bytes(image), fixtures().at("held.89y"));
    // As Cancel in the dialog: the next Open starts afresh.
    ui.cancels_the_read = false;
    ui.answers = QStringList{"65"};
    commands.open();
    QCOMPARE(ui.messages.size(), 1);
    QCOMPARE(ui.messages[0].text, "1114");
}

void CommandsTest::pick_glyph_again_after_open() {
    lookup::font_image image;
    ScriptedUi ui;
    ui.chosen_file = path("font.89y");
    ui.answers = QStringList{"65", "2", "", "3"};
    Commands commands(ui, ui, image);
    commands.open();
    commands.pick_glyph();
    commands.pick_glyph();
    QCOMPARE(ui.filters.size(), 1);
    QCOMPARE(ui.prompts.size(), 4);
    QCOMPARE(ui.messages.size(), 3);
    QCOMPARE(ui.messages[1].text, "610");
    QCOMPARE(ui.messages[2].text, "618");
}

void CommandsTest::quit_closes_the_window() {
    lookup::font_image image;
    ScriptedUi ui;
    Commands(ui, ui, image).quit();
    QCOMPARE(ui.closes, 1);
    QVERIFY(ui.filters.isEmpty() && ui.prompts.isEmpty() && ui.messages.isEmpty());
}

void CommandsTest::one_command_at_a_time() {
    lookup::font_image image;
    ScriptedUi ui;
    ui.chosen_file = path("font.89y");
    ui.answers = QStringList{"65", "2"};
    Commands commands(ui, ui, image);
    // While each dialog of a command is up, and while it reads, the user asks for every command
    // again, as through the accessibility bus, which modal dialogs do not hold back.
    int asked = 0;
    bool asking = false;
    ui.meanwhile = [&] {
        if (std::exchange(asking, true)) return;  // a command started from here asks no more
        ++asked;
        commands.open();
        commands.pick_glyph();
        commands.quit();
        asking = false;
    };
    commands.open();
    QCOMPARE(asked, 4);  // the Open dialog, the read, the prompt, the message
    QCOMPARE(ui.filters.size(), 1);
    QCOMPARE(ui.reads, 1);
    QCOMPARE(ui.prompts.size(), 1);
    QCOMPARE(ui.messages.size(), 1);
    QCOMPARE(ui.messages[0].text, "1114");
    QCOMPARE(ui.closes, 4);  // Quit ends the program whatever runs, as a close request does
    // Once Open has ended, the next command runs.
    commands.pick_glyph();
    QCOMPARE(asked, 6);
    QCOMPARE(ui.filters.size(), 1);
    QCOMPARE(ui.prompts.size(), 2);
    QCOMPARE(ui.messages.size(), 2);
    QCOMPARE(ui.messages[1].text, "610");
}

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_commands.moc"
