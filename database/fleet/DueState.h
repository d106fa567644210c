// How urgent what is due is, and how every window that shows it (the main
// window's overview, "Échéances") says so, with the same colours and the
// same legend: an item past its kilometres or its date; an item due within
// the horizon; nothing for the others. The colours are plain red, green and
// blue values, so that the rule's layer needs no widgets; a window makes
// them a QColor.
#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// How far ahead to look: defaults 30 days and 2,000 km.
struct DueHorizon {
    int days = 30;
    double km = 2000;
};

enum class DueState {
    None,  // further than the horizon, or never due
    Soon,  // due within the horizon
    Past,  // the kilometres or the date are behind
};

struct DueColour {
    int red, green, blue;
};

inline constexpr DueColour kPastColour{0xF4, 0xB6, 0xB6};
inline constexpr DueColour kSoonColour{0xFF, 0xEC, 0xA6};

// The state's colour; nullopt for None (the cell keeps its own).
inline std::optional<DueColour> dueColour(DueState state) {
    switch (state) {
        case DueState::Past:
            return kPastColour;
        case DueState::Soon:
            return kSoonColour;
        case DueState::None:
            break;
    }
    return std::nullopt;
}

// The legend's words for each colour.
inline QString dueLegend(DueState state) {
    switch (state) {
        case DueState::Past:
            return QStringLiteral("En retard : kilomètres ou date dépassés");
        case DueState::Soon:
            return QStringLiteral("À faire dans l'horizon");
        case DueState::None:
            break;
    }
    return {};
}

}  // namespace corvanel
