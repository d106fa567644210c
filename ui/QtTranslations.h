// Qt's own texts (the print preview and print dialogs, the folder dialog,
// the date picker's calendar, the context menu of text boxes, standard
// buttons) in the user's language, from the translations that come with Qt.
#pragma once

class QLocale;
class QTranslator;

namespace corvanel {

// Installs Qt's translations for `locale` (the program passes its default
// locale: the system's, or French when the system's is C or unset) into
// the application, which must exist and owns the translator returned.
// Returns nullptr, leaving Qt's texts in English, when Qt has no translation
// for that language or its translation files are not installed.
QTranslator* installQtTranslations(const QLocale& locale);

}  // namespace corvanel
