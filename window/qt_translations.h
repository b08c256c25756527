#pragma once

class QCoreApplication;

// Qt's own words, its dialogs' labels and standard buttons, in the user's languages wherever
// Qt's translations have them. The program's own texts are not translated.
void installQtTranslations(QCoreApplication& app);
