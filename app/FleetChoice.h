// Which fleet the program opens at start-up, in this order:
//
//  1. the folder named on the command line (`--data DIR`);
//  2. the working directory, when its "data" holds a fleet (as when the
//     program is started from the fleet's folder);
//  3. the folder opened last time, remembered in the user's settings;
//  4. the folder the user chooses in the first-start dialog: an existing
//     fleet, or a folder where an empty fleet or a demo fleet is made.
//
// A folder that holds no fleet, or whose fleet another process holds (the
// folder lock), is refused with a French message: for the command line's
// folder and the working directory's the program then ends, as the user
// named that folder; otherwise the dialog comes back. Nothing is written in
// a folder the user did not choose: a folder is looked at before its lock is
// taken, and a fleet is made only where the user asked for one. The folder
// opened is remembered for the next start.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "database/dbase/FolderLock.h"

class QSettings;

namespace corvanel {

class Boxes;

// What the user asks for in the first-start dialog.
struct FleetRequest {
    enum class Kind {
        Open,         // open the fleet in `folder`
        CreateEmpty,  // make an empty fleet in `folder` and open it
        CreateDemo,   // make a demo fleet in `folder` and open it
    };
    Kind kind = Kind::Open;
    QString folder;
};

// The first-start dialog, behind an interface so that tests answer it.
class FleetChooser {
  public:
    virtual ~FleetChooser() = default;
    // Asks the user; returns the request, or nothing when the user quits.
    virtual std::optional<FleetRequest> choose() = 0;
};

// Where start-up looks before asking.
struct StartPlaces {
    std::optional<QString> commandLine;  // --data DIR
    QString workingDir;                  // the process's working directory
};

// The settings key of the folder opened last time.
inline constexpr const char* kRememberedFleetKey = "flotte/dossier";

// The size of the demo fleet the dialog makes.
inline constexpr int kDemoBuses = 25;
inline constexpr int kDemoYears = 2;

struct OpenedFleet {
    enum class Outcome {
        Opened,   // `folder` holds the fleet, `lock` is held
        Quit,     // the user quit the dialog
        Refused,  // the folder named on the command line or the working
                  // directory's could not be used; the message was shown
    };
    Outcome outcome = Outcome::Quit;
    QString folder;  // absolute; the data set is folder + "/data"
    std::unique_ptr<dbase::FolderLock> lock;
};

// Finds the fleet to open, as the header says, showing refusals in
// boxes.error and asking `chooser` when nothing else gives a fleet. On
// Opened, the folder is written to `settings` under kRememberedFleetKey;
// otherwise the settings are left as they were.
OpenedFleet openFleet(const StartPlaces& places, QSettings& settings, Boxes& boxes,
                      FleetChooser& chooser);

}  // namespace corvanel
