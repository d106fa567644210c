#include "app/CommandLine.h"

namespace corvanel {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine out;
    bool help = false, version = false;
    auto mistake = [&](const QString& why) {
        if (out.error.isEmpty()) out.error = why;
    };
    const QString dataOption = QStringLiteral("--data");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == dataOption || a.startsWith(dataOption + QLatin1Char('='))) {
            QString value;
            if (a == dataOption) {
                if (i + 1 == arguments.size()) {
                    mistake(QStringLiteral("dossier manquant après --data"));
                    continue;
                }
                value = arguments[++i];
            } else {
                value = a.mid(dataOption.size() + 1);
            }
            if (value.isEmpty())
                mistake(QStringLiteral("dossier vide après --data"));
            else if (out.dataFolder)
                mistake(QStringLiteral("--data donné deux fois"));
            else
                out.dataFolder = value;
        } else if (a.startsWith(QLatin1Char('-'))) {
            mistake(QStringLiteral("option inconnue « %1 »").arg(a));
        } else {
            mistake(QStringLiteral("argument inattendu « %1 »").arg(a));
        }
    }
    if (help)
        out.action = CommandLine::Action::Help;
    else if (version)
        out.action = CommandLine::Action::Version;
    else if (!out.error.isEmpty())
        out.action = CommandLine::Action::Error;
    return out;
}

QString usageLine() {
    return QStringLiteral("Usage : corvanel [--data DOSSIER] | --help | --version");
}

QString helpText() {
    return usageLine() + QStringLiteral(R"(

Suivi technique d'une flotte de bus : bus, relevés kilométriques, entretiens,
analyses, contrôles techniques, articles, fournisseurs et commandes.

Options :
  --data DOSSIER  ouvre la flotte de DOSSIER, dont le dossier DOSSIER/data
                  contient les tables
  -h, --help      affiche cette aide
  --version       affiche la version

Le dossier de la flotte est, dans cet ordre :
  1. DOSSIER, quand --data est donné ;
  2. le dossier courant, quand son dossier « data » contient une flotte ;
  3. le dossier ouvert la dernière fois, retenu dans les réglages de
     l'utilisateur ($XDG_CONFIG_HOME/Corvanel/Corvanel.conf, par défaut
     ~/.config/Corvanel/Corvanel.conf) ;
  4. sinon, une fenêtre demande de choisir un dossier qui contient une flotte,
     ou un dossier où créer une flotte vide ou une flotte de démonstration.

Un dossier sans flotte, ou dont la flotte est déjà ouverte par un autre
programme, est refusé avec un message ; la fenêtre de choix revient, sauf pour
le dossier de --data et le dossier courant : le programme se termine alors.
Rien n'est écrit dans un dossier que l'utilisateur n'a pas choisi. Le dossier
ouvert est retenu pour le démarrage suivant.

Codes de retour : 0 fin normale, 1 flotte impossible à ouvrir, 2 ligne de
commande incorrecte.
)");
}

}  // namespace corvanel
