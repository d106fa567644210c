// The first-start dialog: the user chooses the fleet's folder, an existing
// fleet, or a folder where an empty fleet or a demo fleet is made.
#pragma once

#include <QDialog>
#include <functional>

#include "app/FleetChoice.h"

class QCommandLinkButton;
class QPushButton;

namespace corvanel {

class FirstStartDialog : public QDialog, public FleetChooser {
    Q_OBJECT
  public:
    explicit FirstStartDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; the button pressed and the folder picked
    // after it, or nothing when the user quits (the button, Escape or the
    // title bar). Picking no folder leaves the dialog open.
    std::optional<FleetRequest> choose() override;

    // Asks for a folder with `caption`; "" when the user cancels. Qt's
    // folder dialog by default; tests replace it.
    std::function<QString(QWidget* parent, const QString& caption)> pickFolder;

    QCommandLinkButton* btouvrir;
    QCommandLinkButton* btvide;
    QCommandLinkButton* btdemo;
    QPushButton* btquitter;

  private:
    void pick(FleetRequest::Kind kind, const QString& caption);

    FleetRequest request_;
};

}  // namespace corvanel
