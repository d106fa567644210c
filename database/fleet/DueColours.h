// The colours of what is due, the same in every window that shows it (the
// main window's overview, "Échéances") with the same legend: an item past
// its kilometres or its date, an item due within the horizon, nothing for
// the others. Plain red, green and blue values, so that the rule's layer
// needs no widgets; a window makes them a QColor.
#pragma once

namespace corvanel {

struct DueColour {
    int red, green, blue;
};

// Past: the kilometres or the date are behind.
inline constexpr DueColour kPastColour{0xF4, 0xB6, 0xB6};
// Due within the horizon.
inline constexpr DueColour kSoonColour{0xFF, 0xEC, 0xA6};

}  // namespace corvanel
