/*
 * A modal dialog for choosing the fleet's folder. Each of its three command-link buttons opens the
 * replaceable `pickFolder` with its own caption. A picked folder is stored with that button's kind
 * and ends the dialog as accepted, while a cancelled picker leaves it open. Quitting rejects it.
 * `choose` resets the request before each run, so an earlier choice never leaks into a later one.
 */
#include "app/FirstStartDialog.h"

#include <QCommandLinkButton>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/Boxes.h"

namespace corvanel {

namespace {

// The accessible name and description repeat the visible text and description; the object name
// lets `findChild` reach the button.
QCommandLinkButton* choice(QWidget* parent, const char* name, const QString& text,
                           const QString& description) {
    auto* b = new QCommandLinkButton(text, description, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(text);
    b->setAccessibleDescription(description);
    return b;
}

}  // namespace

FirstStartDialog::FirstStartDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FirstStartDialog"));
    setWindowTitle(applicationTitle() + QStringLiteral(" : dossier de la flotte"));
    // The default picker opens in the user's home folder; assigning another function replaces it
    // for every later pick.
    pickFolder = [](QWidget* owner, const QString& caption) {
        return QFileDialog::getExistingDirectory(owner, caption, QDir::homePath());
    };

    auto* intro = new QLabel(
        QStringLiteral("<p><b>Bienvenue dans Corvanel.</b></p>"
                       "<p>Choisissez le dossier de votre flotte. Une flotte est un dossier qui "
                       "contient un dossier « data » avec ses tables. Le dossier choisi sera "
                       "rouvert aux démarrages suivants.</p>"),
        this);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);

    btouvrir = choice(this, "btouvrir", QStringLiteral("&Ouvrir une flotte existante"),
                      QStringLiteral("Un dossier qui contient déjà le dossier « data » "
                                     "d'une flotte."));
    btvide = choice(this, "btvide", QStringLiteral("Créer une flotte &vide"),
                    QStringLiteral("Les seize tables, vides, dans un nouveau dossier "
                                   "« data » du dossier choisi."));
    btdemo = choice(this, "btdemo", QStringLiteral("Créer une flotte de &démonstration"),
                    QStringLiteral("%1 bus et %2 ans de relevés, d'entretiens et de "
                                   "commandes, pour découvrir le programme.")
                        .arg(kDemoBuses)
                        .arg(kDemoYears));
    btquitter = new QPushButton(QStringLiteral("&Quitter"), this);
    btquitter->setObjectName(QStringLiteral("btquitter"));
    // The button never becomes the dialog's default, so Enter does not quit the dialog.
    btquitter->setAutoDefault(false);

    connect(btouvrir, &QPushButton::clicked, this, [this] {
        pick(FleetRequest::Kind::Open, QStringLiteral("Dossier de la flotte à ouvrir"));
    });
    connect(btvide, &QPushButton::clicked, this, [this] {
        pick(FleetRequest::Kind::CreateEmpty, QStringLiteral("Dossier où créer la flotte vide"));
    });
    connect(btdemo, &QPushButton::clicked, this, [this] {
        pick(FleetRequest::Kind::CreateDemo,
             QStringLiteral("Dossier où créer la flotte de démonstration"));
    });
    connect(btquitter, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btquitter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(btouvrir);
    layout->addWidget(btvide);
    layout->addWidget(btdemo);
    layout->addLayout(buttons);
    setMinimumWidth(520);
}

// An empty folder means the picker was cancelled: the dialog stays open with no request stored.
// Otherwise `accept` makes `exec` in `choose` return Accepted.
void FirstStartDialog::pick(FleetRequest::Kind kind, const QString& caption) {
    const QString folder = pickFolder(this, caption);
    if (folder.isEmpty()) return;
    request_ = {kind, folder};
    accept();
}

std::optional<FleetRequest> FirstStartDialog::choose() {
    request_ = {};
    // Focus starts on opening an existing fleet, so the keyboard acts on that choice first.
    btouvrir->setFocus();
    if (exec() != QDialog::Accepted) return std::nullopt;
    return request_;
}

}  // namespace corvanel
