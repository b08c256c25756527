#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "byte_buffer.h"
#include "commands.h"
#include "file_changes.h"
#include "font_fixture.h"
#include "platform_fixture.h"
#include "scripted_ui.h"

namespace {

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
    void file_larger_than_memory_allows_data();
    void file_larger_than_memory_allows();
    void thousand_pick_glyph_runs();

private:
    std::filesystem::path path(const QString& name) const {
        return fixture_path(dir_.filePath(name));
    }
    // Pick Glyph on the image held, to show that the program goes on with it.
    static QStringList pick(lookup::font_image& image, const QString& answer) {
        ScriptedUi ui;
        ui.answers = QStringList{answer};
        Commands(ui, ui, image).pick_glyph();
        return shown(ui);
    }

    QTemporaryDir dir_;
};

void FaultsTest::initTestCase() {
    QVERIFY(dir_.isValid());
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
    QFETCH(bool, posix_only);
    if (posix_only && !posix_files) QSKIP("needs POSIX permissions, pipes and links");

    const QString name = dir_.filePath("changing.89y");
    const std::filesystem::path chosen = path("changing.89y");
    QFile::remove(name);
    write_file(dir_, "changing.89y", chosen_font);
    const auto clean_up = qScopeGuard([&] {
        std::error_code code;
        std::filesystem::permissions(chosen, std::filesystem::perms::owner_all, code);
        std::filesystem::remove_all(chosen, code);
    });

    std::optional<Unreadable> unreadable;
    std::optional<NamedPipe> pipe;
    ScriptedUi ui;
    ui.chosen_file = chosen;
    ui.answers = QStringList{"65"};
    ui.after_choosing = [&] {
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
            case Change::unreadable:
                unreadable.emplace(chosen);
                break;
            case Change::fifo:
                replace();
                pipe.emplace(chosen);
                QVERIFY(pipe->made());
                break;
            case Change::dangling_link:
                replace();
                std::filesystem::create_symlink(path("nowhere.89y"), chosen);
                break;
            case Change::link_loop:
                replace();
                std::filesystem::create_symlink(chosen, chosen);
                break;
        }
    };

    lookup::font_image image = image_of(held_font);
    Commands(ui, ui, image).open();
    const bool made_unreadable = unreadable && unreadable->in_force();
    unreadable.reset();
    pipe.reset();
    if (change == Change::unreadable && !made_unreadable) {
        QSKIP("cannot make the file unreadable here: no ordinary user's permissions to take");
    }
    QCOMPARE(ui.filters.size(), 1);
    QCOMPARE(ui.prompts.size(), read ? 1 : 0);
    QCOMPARE(shown(ui), QStringList());  // silent, whatever happened
    QCOMPARE(image_bytes(image), read ? chosen_font.first(100) : held_font);
    QCOMPARE(pick(image, "2"), read ? QStringList() : QStringList{"615"});
}

void FaultsTest::file_larger_than_memory_allows_data() {
    QTest::addColumn<qsizetype>("held_size");

    // A large image lies in memory of its own, placed for huge pages where the system has them.
    const auto huge_page = std::max(qsizetype(lookup::huge_page_size()), qsizetype(2) << 20);
    QTest::newRow("an image on the heap held") << qsizetype(300);
    QTest::newRow("an image of a huge page and more held") << huge_page + 4096;
}

void FaultsTest::file_larger_than_memory_allows() {
    QFETCH(qsizetype, held_size);
    const qint64 size = unallocatable_size();
    if (size == 0) QSKIP("no way here to make an allocation fail");
    QFile file(dir_.filePath("huge.89y"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size)) QSKIP("the file system cannot hold the sparse file");
    file.close();
    const auto remove = qScopeGuard([&] { file.remove(); });

    const QByteArray held = font_bytes(held_size, 10, 3);  // glyph 2 is at 615
    lookup::font_image image = image_of(held);
    ScriptedUi ui;
    ui.chosen_file = path("huge.89y");
    ui.answers = QStringList{"65"};
    {
        const AddressSpaceLimit limit;
        QVERIFY(limit.in_force());
        Commands(ui, ui, image).open();
    }
    QCOMPARE(ui.prompts.size(), 0);
    QCOMPARE(shown(ui), QStringList());
    QVERIFY(image_bytes(image) == held);  // QCOMPARE would print megabytes
    QCOMPARE(pick(image, "2"), QStringList{"615"});
}

void FaultsTest::thousand_pick_glyph_runs() {
    lookup::font_image image = image_of(chosen_font);
    ScriptedUi ui;
    Commands commands(ui, ui, image);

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
    const auto before = resident_size();
    for (int i = 0; i < 1000; ++i) QVERIFY2(run(i), qPrintable(QString::number(i)));
    QCOMPARE(image_bytes(image), chosen_font);
    // Where the resident size says nothing, the sanitizer's leak check looks for what grows.
    if (const auto after = resident_size(); before && after) {
        QVERIFY2(*after - *before < 4 << 20,
                 qPrintable(QString("resident size grew by %1 bytes").arg(*after - *before)));
    }
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
