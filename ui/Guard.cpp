/*
 * Keeps exceptions from reaching Qt. guard runs a handler, shows any escaping exception's message
 * in the error box, and reports whether the handler finished. errorBoxText gives that message its
 * closing period.
 */
#include "ui/Guard.h"

#include <exception>

#include "database/cursor/DataError.h"

namespace corvanel {

QString errorBoxText(const QString& message) {
    // The comparison uses character codes. "." is 0x2E, so a message ending in ")" or "!" is left
    // as it is, and so is an empty one.
    if (!message.isEmpty() && message.back() > QChar(u'.')) return message + QChar(u'.');
    return message;
}

bool guard(Boxes& boxes, const std::function<void()>& fn) {
    QString text;
    try {
        fn();
        return true;
    } catch (const Cancelled&) {
        return false;  // the user's own choice: nothing to show
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // Exceptions that are not std::exception carry no text, so a fixed message is shown.
        text = QStringLiteral("Erreur inattendue");
    }
    boxes.error(errorBoxText(text));
    return false;
}

}  // namespace corvanel
