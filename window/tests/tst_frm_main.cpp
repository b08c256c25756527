#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "font_fixture.h"
#include "frm_main.h"
#include "modal_script.h"
#include "native_frame.h"
#include "qt_user_interface.h"

using namespace Qt::StringLiterals;

class FrmMainTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void menu_entries_data();
    void menu_entries();
    void menu_order();
    void geometry();
    void fixed_frame();
    void keys_fire_their_entries_data();
    void keys_fire_their_entries();
    void real_dialogs_open_and_pick();
    void typed_names_data();
    void typed_names();
    // Last: the application stays on its way out for the rest of the run.
    void quitting_ends_the_prompt();

private:
    QTemporaryDir dir_;
};

void FrmMainTest::menu_entries_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("in_file_menu");

    const auto row = [](const char* name, const char* caption, QKeySequence shortcut,
                        bool in_file_menu) {
        QTest::newRow(name) << name << caption << shortcut << in_file_menu;
    };
    row("file_new", "&New", QKeySequence(u"Ctrl+N"_s), true);
    row("file_open", "&Open", QKeySequence(u"Ctrl+O"_s), true);
    row("file_save", "&Save", QKeySequence(u"Ctrl+S"_s), true);
    row("file_save_as", "Save &As", QKeySequence(u"Ctrl+A"_s), true);
    row("file_quit", "&Quit", QKeySequence(u"Ctrl+Q"_s), true);
    row("pick_glyph", "&Pick Glyph", QKeySequence(), false);
}

void FrmMainTest::menu_entries() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, in_file_menu);

    FrmMain window;
    auto* action = window.findChild<QAction*>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->shortcuts().size(), shortcut.isEmpty() ? 0 : 1);
    QVERIFY(action->isEnabled() && action->isVisible() && !action->isCheckable());
    QVERIFY(!action->menu());  // Pick Glyph runs at once, it opens no menu
    auto* file_menu = window.findChild<QMenu*>(u"main_file_menu"_s);
    QCOMPARE(file_menu->actions().contains(action), in_file_menu);
    QCOMPARE(window.menuBar()->actions().contains(action), !in_file_menu);
}

void FrmMainTest::menu_order() {
    FrmMain window;
    auto* file_menu = window.findChild<QMenu*>(u"main_file_menu"_s);
    QVERIFY(file_menu);
    QCOMPARE(file_menu->title(), "&File");
    QVERIFY(file_menu->menuAction()->isEnabled() && file_menu->menuAction()->isVisible());

    const auto names = [](const QList<QAction*>& actions) {
        QStringList names;
        for (const QAction* action : actions) {
            names << (action->isSeparator() ? u"separator"_s : action->objectName());
        }
        return names;
    };
    QCOMPARE(names(file_menu->actions()),
             (QStringList{"file_new", "file_open", "file_save", "file_save_as", "file_quit"}));
    QCOMPARE(window.menuBar()->actions().size(), 2);
    QCOMPARE(window.menuBar()->actions()[0], file_menu->menuAction());
    QCOMPARE(window.menuBar()->actions()[1]->objectName(), "pick_glyph");
}

void FrmMainTest::geometry() {
    FrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), "Glyphwright by Tarmelly");
    QWidget* client = window.centralWidget();
    QCOMPARE(client->size(), QSize(433, 322));
    QCOMPARE(client->geometry().top(), window.menuBar()->geometry().bottom() + 1);
    QCOMPARE(window.size(), QSize(433, window.menuBar()->height() + 322));

    auto* edi = window.findChild<QWidget*>(u"edi"_s);
    auto* picture = window.findChild<QWidget*>(u"Picture1"_s);
    QVERIFY(edi && picture);
    QCOMPARE(edi->parentWidget(), client);
    QCOMPARE(picture->parentWidget(), client);
    QCOMPARE(edi->geometry(), QRect(0, 0, 107, 107));
    QCOMPARE(picture->geometry(), QRect(112, 0, 320, 320));
    QVERIFY(edi->isVisible() && picture->isVisible());
    QVERIFY(window.findChild<QObject*>(u"dlg"_s));
    QVERIFY(!window.findChild<QFileDialog*>());  // made on first use
    QVERIFY(window.font_image().is_absent());
}

void FrmMainTest::fixed_frame() {
    FrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), window.size());
    QCOMPARE(window.maximumSize(), window.size());
    window.resize(800, 600);
    QCOMPARE(window.size(), window.minimumSize());

    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    if (const auto frame = nativeFrame(window)) {
        // What Windows itself draws: a close box and a border that does not resize.
        QVERIFY(!frame->minimizeBox && !frame->maximizeBox && !frame->resizable);
        QVERIFY(frame->systemMenu);
    }
}

void FrmMainTest::keys_fire_their_entries_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("dialog");  // the modal the entry opens, if any
    QTest::addColumn<bool>("stays_open");

    QTest::newRow("Ctrl+N does nothing") << (Qt::CTRL | Qt::Key_N) << "file_new"
                                         << "" << true;
    QTest::newRow("Ctrl+S does nothing") << (Qt::CTRL | Qt::Key_S) << "file_save"
                                         << "" << true;
    QTest::newRow("Ctrl+A does nothing") << (Qt::CTRL | Qt::Key_A) << "file_save_as"
                                         << "" << true;
    QTest::newRow("Ctrl+O opens the dialog") << (Qt::CTRL | Qt::Key_O) << "file_open"
                                             << "QFileDialog" << true;
    QTest::newRow("Alt+P asks for a glyph") << (Qt::ALT | Qt::Key_P) << "pick_glyph"
                                            << "QInputDialog" << true;
    QTest::newRow("Ctrl+Q closes the window") << (Qt::CTRL | Qt::Key_Q) << "file_quit"
                                              << "" << false;
}

void FrmMainTest::keys_fire_their_entries() {
    QFETCH(QKeyCombination, key);
    QFETCH(QString, entry);
    QFETCH(QString, dialog);
    QFETCH(bool, stays_open);

    FrmMain window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QList<QString> fired;
    for (QAction* action : window.findChildren<QAction*>()) {
        connect(action, &QAction::triggered, this,
                [&fired, action] { fired << action->objectName(); });
    }
    QString seen;
    ModalScript script;
    script.then<QDialog>("any dialog", [&](QDialog* modal) {
        seen = QString::fromLatin1(modal->metaObject()->className());
        if (auto* prompt = qobject_cast<QInputDialog*>(modal)) prompt->setTextValue(u"abc"_s);
        qobject_cast<QInputDialog*>(modal) ? modal->accept() : modal->reject();
    });
    script.start();  // also for the rows that open nothing, so a dialog there fails, not hangs

    // As a keyboard does: through the window system's window, not to the widget object.
    QTest::keyClick(window.windowHandle(), key.key(), key.keyboardModifiers());

    QCOMPARE(fired, QList<QString>{entry});
    QCOMPARE(seen, dialog);
    QVERIFY(script.failures.isEmpty());
    QCOMPARE(window.isVisible(), stays_open);
    QVERIFY(window.font_image().is_absent());
    QVERIFY(!QApplication::activeModalWidget());
}

void FrmMainTest::real_dialogs_open_and_pick() {
    const QByteArray font = font_bytes(300, 8, 0);
    const QString path = dir_.filePath(u"Schrift ä€字.89y"_s);
    write_file(dir_, u"Schrift ä€字.89y"_s, font);

    FrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QFileDialog* file_dialog = nullptr;
    QStringList prompts;
    QString message, message_title;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons;
    QStringList narrow;  // dialogs whose title a title bar would cut
    const auto check_width = [&](QWidget* dialog) {
        if (dialog->width() < widthForTitle(*dialog)) narrow << dialog->windowTitle();
    };
    const auto read_prompt = [&](QInputDialog* prompt) {
        prompts << prompt->windowTitle() + u'|' + prompt->labelText() + u'|' + prompt->textValue();
        check_width(prompt);
    };
    const auto read_message = [&](QMessageBox* box) {
        check_width(box);
        message = box->text();
        message_title = box->windowTitle();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    };

    ModalScript script;
    script
        .then<QFileDialog>(
            "the Open dialog",
            [&](QFileDialog* dialog) {
                file_dialog = dialog;
                QVERIFY(dialog->nameFilters() == QStringList{u"All TI-89 Font Files (*.89y)"_s});
                // keyClicks takes ASCII only; the name goes in as if pasted.
                auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                QVERIFY(name);
                name->insert(path);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            })
        .then<QInputDialog>("the prompt, cancelled",
                            [&](QInputDialog* prompt) {
                                read_prompt(prompt);
                                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                            })
        .then<QInputDialog>("the prompt, answered",
                            [&](QInputDialog* prompt) {
                                read_prompt(prompt);
                                QTest::keyClicks(QApplication::focusWidget(), u"65"_s);
                                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                            })
        .then<QMessageBox>("the position", read_message);
    script.start();
    window.findChild<QAction*>(u"file_open"_s)->trigger();

    QVERIFY2(script.finished() && script.failures.isEmpty(), qPrintable(script.failures.join(' ')));
    const QString asked = u"Pick Glyph|Enter character # (1-255):|"_s;
    QCOMPARE(prompts, QStringList(2, asked));
    QCOMPARE(message, "1114");
    QCOMPARE(message_title, "Glyphwright");
    QCOMPARE(narrow, QStringList());
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::Ok);
    QCOMPARE(image_bytes(window.font_image()), font);

    // Pick Glyph again without the dialog, then Open again: the same dialog comes back.
    ModalScript again;
    QFileDialog* second_dialog = nullptr;
    again
        .then<QInputDialog>("the prompt",
                            [&](QInputDialog* prompt) {
                                prompt->setTextValue(u"2"_s);
                                prompt->accept();
                            })
        .then<QMessageBox>("the position", read_message)
        .then<QFileDialog>("the Open dialog again", [&](QFileDialog* dialog) {
            second_dialog = dialog;
            dialog->reject();
        });
    again.start();
    window.findChild<QAction*>(u"pick_glyph"_s)->trigger();
    QCOMPARE(message, "610");
    window.findChild<QAction*>(u"file_open"_s)->trigger();
    QVERIFY2(again.finished() && again.failures.isEmpty(), qPrintable(again.failures.join(' ')));
    QCOMPARE(second_dialog, file_dialog);
    QCOMPARE(window.findChildren<QFileDialog*>().size(), 1);
    QCOMPARE(image_bytes(window.font_image()), font);
}

void FrmMainTest::typed_names_data() {
    QTest::addColumn<QString>("typed");    // {dir} stands for the folder the dialog shows
    QTest::addColumn<QString>("outcome");  // and the folder the dialog stays in

    const auto row = [](const char* what, const char* typed, const char* outcome) {
        QTest::newRow(what) << typed << outcome;
    };
    row("a font's name", "font.89y", "opens");
    row("a font's whole path", "{dir}/font.89y", "opens");
    row("a font in a folder below", "Fonts/test.89y", "opens");
    row("a font from the home folder on", "~/font.89y", "opens");
    row("a folder's name", "Fonts", "goes into Fonts");
    row("a name no file has", "none.89y", "warns in .");
    row("a file in a folder that is not there", "None/test.89y", "warns in .");
}

void FrmMainTest::typed_names() {
    QFETCH(QString, typed);
    QFETCH(QString, outcome);

    QTemporaryDir home;
    QVERIFY(home.isValid() && QDir(home.path()).mkdir(u"Fonts"_s));
    write_file(home, u"font.89y"_s, font_bytes(300, 8, 0));
    write_file(home, u"Fonts/test.89y"_s, font_bytes(300, 8, 0));
    write_file(home, u"Fonts/notes.txt"_s, "not a font");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
    // Windows takes the home folder from the user's account, not from HOME.
    if (typed.startsWith(u'~') && QDir(QDir::homePath()) != QDir(home.path())) {
        QSKIP("the home folder cannot be set here");
    }

    FrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool openEnabled = false;
    QString seen;
    ModalScript script;
    script.then<QFileDialog>("the Open dialog", [&](QFileDialog* dialog) {
        dialog->setDirectory(home.path());
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(name);
        name->insert(QString(typed).replace(u"{dir}"_s, home.path()));
        openEnabled =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->isEnabled();
        QTest::keyClick(name, Qt::Key_Return);
    });
    // The folder the dialog shows, from the one it started in.
    const auto folder = [&](QFileDialog* dialog) {
        return QDir(home.path()).relativeFilePath(dialog->directory().absolutePath());
    };
    if (outcome == u"opens") {
        script.then<QInputDialog>("the prompt", [&](QInputDialog* prompt) {
            seen = u"opens"_s;
            prompt->setTextValue(u"letters end it"_s);
            prompt->accept();
        });
    } else if (outcome.startsWith(u"warns")) {
        script.then<QMessageBox>("the warning", [&](QMessageBox* box) {
            QVERIFY(box->text().contains(QFileDialog::tr("File not found.")));
            box->accept();
            // Over the Open dialog, which stays up.
            auto* dialog = qobject_cast<QFileDialog*>(box->parentWidget());
            QVERIFY(dialog && dialog->isVisible());
            seen = u"warns in "_s + folder(dialog);
            dialog->reject();
        });
    } else {
        script.when<QFileDialog>(
            "the Open dialog in another folder",
            [&](QFileDialog* dialog) { return folder(dialog) != u"."_s; },
            [&](QFileDialog* dialog) {
                seen = u"goes into "_s + folder(dialog);
                dialog->reject();
            });
    }
    script.start();
    window.findChild<QAction*>(u"file_open"_s)->trigger();

    QVERIFY2(script.finished() && script.failures.isEmpty(), qPrintable(script.failures.join(' ')));
    QVERIFY(openEnabled);  // whatever is typed: the name is looked up once it is opened
    QCOMPARE(seen, outcome);
    QCOMPARE(window.font_image().is_absent(), outcome != u"opens");
}

void FrmMainTest::quitting_ends_the_prompt() {
    FrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool asked = false;
    ModalScript script;
    script.then<QInputDialog>("the prompt", [&](QInputDialog*) {
        asked = true;
        QCoreApplication::exit(0);
    });
    script.start();
    // Every later prompt returns at once from here on; the command must end, not ask for ever.
    window.findChild<QAction*>(u"pick_glyph"_s)->trigger();
    QVERIFY(asked);
    QVERIFY(window.font_image().is_absent());
}

int main(int argc, char* argv[]) {
    // Qt's own dialog has widgets a test can reach; a platform's native one does not.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    FrmMainTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_frm_main.moc"
