// The one guard between Qt and the program's handlers.
//
// Qt must never see an exception: every slot, event override, delegate and
// timer callback that runs program code does so through guard(), which shows
// an escaping exception's message in the error box and lets the program go on.
#pragma once

#include <QString>
#include <functional>

#include "database/Boxes.h"

namespace corvanel {

// The error box's text for an exception message: the message followed by
// "." when its last character comes after "." in character-code order (a
// letter, a digit, "?"), so "Erreur d'integrite" shows as "Erreur d'integrite.".
QString errorBoxText(const QString& message);

// Runs fn. When an exception escapes it, shows its message in the error box
// (with errorBoxText) and returns false; returns true otherwise. A Cancelled
// exception (DataError.h) returns false without showing anything.
bool guard(Boxes& boxes, const std::function<void()>& fn);

}  // namespace corvanel
