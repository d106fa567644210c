/*
 * Reads the program's arguments into a `CommandLine` and strips Qt's own options beforehand.
 * `optionValue` recognises the two valued options in both their spaced and joined forms, and moves
 * the shared index past a separate value. `parseCommandLine` keeps only the first mistake it
 * meets, then picks the action: help over version over error. `withoutQtOptions` drops the
 * toolkit's options along with their values. The help text and usage line are fixed French
 * strings.
 */
#include "app/CommandLine.h"

namespace corvanel {

namespace {

// The value of `option` when arguments[i] is it ("--data DIR" or
// "--data=DIR"; i then moves past a separate value); nullopt when it is
// another argument. A missing or empty value is a mistake ("<missing>
// après <option>", "<empty> après <option>") and gives "".
template <class Mistake>
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i,
                                   const QString& option, const QString& missing,
                                   const QString& empty, const Mistake& mistake) {
    const QString& a = arguments[i];
    QString value;
    // With `["--data", "/x"]` and i = 0, value is "/x" and i becomes 1, so the caller's loop skips
    // "/x". A bare "--data" as the last argument reports "dossier manquant après --data" and
    // returns "" rather than nullopt, so the caller treats it as recognised but stores nothing.
    if (a == option) {
        if (i + 1 == arguments.size()) {
            mistake(QStringLiteral("%1 après %2").arg(missing, option));
            return QString();
        }
        value = arguments[++i];
    } else if (a.startsWith(option + QLatin1Char('='))) {
        value = a.mid(option.size() + 1);
    } else {
        return std::nullopt;
    }
    if (value.isEmpty()) mistake(QStringLiteral("%1 après %2").arg(empty, option));
    return value;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine out;
    bool help = false, version = false;
    // Only the first mistake is kept; later ones are ignored, so the message points at the
    // earliest problem.
    auto mistake = [&](const QString& why) {
        if (out.error.isEmpty()) out.error = why;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (const auto value = optionValue(arguments, i, QStringLiteral("--data"),
                                                  QStringLiteral("dossier manquant"),
                                                  QStringLiteral("dossier vide"), mistake)) {
            // A first "--data" with an empty value leaves `dataFolder` unset, so a second "--data"
            // is then accepted rather than called a duplicate; the empty-value error is already
            // recorded.
            if (out.dataFolder)
                mistake(QStringLiteral("--data donné deux fois"));
            else if (!value->isEmpty())
                out.dataFolder = *value;
        } else if (const auto value =
                       optionValue(arguments, i, QStringLiteral("--database"),
                                   QStringLiteral("chaîne de connexion manquante"),
                                   QStringLiteral("chaîne de connexion vide"), mistake)) {
            if (out.database)
                mistake(QStringLiteral("--database donné deux fois"));
            else if (!value->isEmpty())
                out.database = *value;
        } else if (a.startsWith(QLatin1Char('-'))) {
            mistake(QStringLiteral("option inconnue « %1 »").arg(a));
        } else {
            mistake(QStringLiteral("argument inattendu « %1 »").arg(a));
        }
    }
    // This is recorded only when no earlier mistake was found, like every other message.
    if (out.dataFolder && out.database)
        mistake(QStringLiteral("--data et --database ne vont pas ensemble"));
    // Help and version take over even when `error` is filled. For example, `["--bogus", "-h"]`
    // gives `action` Help while `error` still holds "option inconnue « --bogus »".
    if (help)
        out.action = CommandLine::Action::Help;
    else if (version)
        out.action = CommandLine::Action::Version;
    else if (!out.error.isEmpty())
        out.action = CommandLine::Action::Error;
    return out;
}

QStringList withoutQtOptions(const QStringList& arguments) {
    // QGuiApplication's and QApplication's options, with one or two dashes.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("geometry"),
        QStringLiteral("title"),           QStringLiteral("name"),
        QStringLiteral("display"),         QStringLiteral("style"),
        QStringLiteral("stylesheet"),      QStringLiteral("session"),
        QStringLiteral("qmljsdebugger")};
    static const QStringList alone = {QStringLiteral("reverse"),     QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"),      QStringLiteral("dograb"),
                                      QStringLiteral("testability"), QStringLiteral("visual")};
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Strips one or two leading dashes; an argument without a dash gives an empty name and is
        // always kept.
        QString name = a.startsWith(QLatin1String("--")) ? a.mid(2)
                       : a.startsWith(QLatin1Char('-'))  ? a.mid(1)
                                                         : QString();
        // "-style=fusion" gives the name "style" with a joined value and is dropped alone; "-style
        // fusion" drops both arguments.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool joined = eq >= 0;
        if (joined) name.truncate(eq);
        if (!name.isEmpty() && withValue.contains(name)) {
            // A valued option in last place pushes i past the end, and the loop simply stops.
            if (!joined) ++i;  // its value follows
            continue;
        }
        // A flag written with "=", such as "--reverse=1", is kept, and `parseCommandLine` then
        // reports it as unknown.
        if (!name.isEmpty() && !joined && alone.contains(name)) continue;
        out << a;
    }
    return out;
}

QString usageLine() {
    return QStringLiteral(
        "Usage : corvanel [--data DOSSIER | --database CONNEXION] | --help | --version");
}

// The exit codes listed in the text match `kWrongCommandLine` (2).
QString helpText() {
    return usageLine() + QStringLiteral(R"(

Suivi technique d'une flotte de bus : bus, relevés kilométriques, entretiens,
analyses, contrôles techniques, articles, fournisseurs et commandes.

Options :
  --data DOSSIER  ouvre la flotte de DOSSIER, dont le dossier DOSSIER/data
                  contient les tables
  --database CONNEXION
                  ouvre la flotte d'une base PostgreSQL (chaîne de connexion
                  « host=serveur dbname=flotte » ou URI
                  « postgresql://utilisateur@serveur/flotte ») ; le mot de
                  passe se met dans ~/.pgpass ou un fichier de service
                  (« service=depot »), jamais dans la ligne de commande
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

Avec --database, plusieurs postes ouvrent la même base en même temps ; aucun
dossier n'est verrouillé, et un serveur injoignable est signalé avec un
message avant que le programme se termine.

Codes de retour : 0 fin normale, 1 flotte impossible à ouvrir, 2 ligne de
commande incorrecte.
)");
}

}  // namespace corvanel
