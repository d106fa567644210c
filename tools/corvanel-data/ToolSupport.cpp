/*
 * Holds what the corvanel-data commands share: the usage text and one command's excerpt of it,
 * option reading, error reporting that returns the exit code, the data folder's lock, and the
 * making of a data directory. usageError and failure print on stderr and return their code, so a
 * command can return their result directly. lockDataFolder must run before a command reads or
 * writes the folder, since it plays back an interrupted change there. makeDataDir hands the work
 * to makeDataSet and turns its outcome into kOk, kDataExists or kFailed.
 */
#include "tools/corvanel-data/ToolSupport.h"

#include <iostream>

#include "database/catalogue/FleetFolder.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/Journal.h"

namespace corvanel::tool {

std::string usageText() {
    return "Usage :\n"
           "  corvanel-data create DOSSIER\n"
           "      crée DOSSIER/data avec les seize tables, vides\n"
           "  corvanel-data demo DOSSIER --buses N --years A [--seed G]\n"
           "      crée DOSSIER/data avec une flotte de démonstration de N bus\n"
           "      et A années de relevés kilométriques quotidiens (graine G, 1 par défaut)\n"
           "  corvanel-data check DOSSIER\n"
           "      vérifie chaque table de DOSSIER/data : ses index et les mémos de ses\n"
           "      enregistrements\n"
           "  corvanel-data reindex DOSSIER\n"
           "      reconstruit les index des tables de DOSSIER/data, chacun remplacé d'un seul\n"
           "      coup\n"
           "  corvanel-data overview (DOSSIER | --database URL) [--csv]\n"
           "      affiche la vue de la flotte de DOSSIER/data ou de la base, une ligne par bus\n"
           "      (cellules séparées par des tabulations, ou CSV avec --csv)\n"
           "  corvanel-data check-km (DOSSIER | --database URL) [--since DATE] [--csv]\n"
           "      affiche les relevés kilométriques douteux de DOSSIER/data (inférieurs au\n"
           "      relevé précédent du bus, ou plus de 2000 km par jour au-dessus), depuis DATE\n"
           "      (AAAA-MM-JJ ou JJ/MM/AAAA) : bus, plaque, jour, km, km et jour précédents\n"
           "  corvanel-data export DOSSIER --database URL [--replace]\n"
           "      copie les tables de DOSSIER/data dans la base PostgreSQL URL (chaîne de\n"
           "      connexion libpq ou URI postgresql://), en une transaction ; --replace\n"
           "      remplace des tables déjà présentes (code 3 sans lui)\n"
           "  corvanel-data import --database URL DOSSIER\n"
           "      crée DOSSIER/data à partir des tables de la base\n"
           "  corvanel-data due (DOSSIER | --database URL) [--days N] [--km K] [--csv]\n"
           "      affiche les échéances de DOSSIER/data ou de la base : opérations d'entretien\n"
           "      et contrôles techniques dépassés ou à faire dans les N jours (30 par défaut)\n"
           "      ou les K km (2000 par défaut), les plus urgents d'abord\n"
           "  corvanel-data backup (DOSSIER | --database URL) [--to FICHIER]\n"
           "      écrit une sauvegarde de DOSSIER/data ou de la base : une archive zip des\n"
           "      tables, mémos et index avec leur manifeste (tailles, empreintes SHA-256,\n"
           "      nombres d'enregistrements) ; corvanel-AAAA-MM-JJ-HHMM.zip par défaut\n"
           "  corvanel-data restore FICHIER DOSSIER\n"
           "      vérifie la sauvegarde FICHIER puis crée DOSSIER/data à partir d'elle, et le\n"
           "      vérifie comme check\n"
           "  corvanel-data --help | --version\n"
           "      affiche cette aide, ou la version\n"
           "Aucune commande n'écrit dans un dossier qui contient déjà « data ».\n";
}

// Scans usageText() line by line. A line starting with the command's synopsis opens the excerpt,
// and indented lines stay in it. Any other line closes it. For "check", the line "  corvanel-data
// check DOSSIER" and its two indented lines are kept, and "  corvanel-data reindex …" ends the
// excerpt.
std::string commandUsage(const std::string& command) {
    // The command's lines of usageText(): its synopsis and the indented
    // lines below it.
    const std::string text = usageText();
    // The trailing space keeps "check" from matching the "check-km" synopsis.
    const std::string head = "  corvanel-data " + command + " ";
    std::string out;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still ends at the text's end.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(head, 0) == 0)
            inside = true;
        else if (line.rfind("    ", 0) != 0)
            inside = false;
        if (inside) out += line + "\n";
        start = end + 1;
    }
    // Nothing matched means an unknown command, and "" is returned without the "Usage :" header.
    return out.empty() ? out : "Usage :\n" + out;
}

// The name keeps its dashes and the value is everything after the first "=". So
// "--since=2024-01-01" gives name "--since", and "a=b=c" gives name "a" and value "b=c".
bool readOption(const std::vector<std::string>& args, size_t& i, std::string& name,
                std::string& value) {
    const std::string& a = args[i];
    if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        return true;
    }
    name = a;
    // When no argument follows, name is still set, i is left where it was and false tells the
    // caller the value is missing.
    if (i + 1 >= args.size()) return false;
    // The value is the next argument whatever it looks like, even one starting with "--".
    value = args[++i];
    return true;
}

int usageError(const std::string& why) {
    // The whole usage text follows the reason, not just the command's lines.
    std::cerr << "corvanel-data : " << why << "\n" << usageText();
    return kUsage;
}

int failure(const std::string& why) {
    std::cerr << "corvanel-data : " << why << "\n";
    return kFailed;
}

// The exclusive lock is tried first even by readers, so that the journal can be played back while
// no one else uses the folder. Readers then step down to sharing.
std::unique_ptr<dbase::FolderLock> lockDataFolder(const std::string& dataDir, bool writes) {
    using Lock = dbase::FolderLock;
    std::unique_ptr<Lock> lock;
    try {
        lock = Lock::acquire(dbase::Env::posix(), dataDir, Lock::Mode::Exclusive);
    } catch (const dbase::Error&) {
        // A writer cannot work beside anyone, so the error goes up with its message. A reader
        // falls back to a shared lock and skips recovery, which the exclusive holder is left to
        // run.
        if (writes) throw;
        // Another reader, or a folder where nothing can be written: read
        // beside it.
        return Lock::acquire(dbase::Env::posix(), dataDir, Lock::Mode::Shared);
    }
    // Recovery runs only while the lock is held alone, before any table is opened.
    dbase::JournalEnv::recover(dbase::Env::posix(), dataDir);
    // The lock is downgraded only after recovery, so other readers never see a half-played change.
    if (!writes) lock->share();
    return lock;
}

int makeDataDir(const std::string& dir, const std::function<void(const std::string&)>& fill) {
    // An empty folder name is a command-line fault, not a failed operation, so it gets kUsage and
    // the usage text.
    if (dir.empty()) return usageError("dossier vide");
    const MakeResult made = makeDataSet(dir, fill);
    switch (made.outcome) {
        case MadeDataSet::Made:
            return kOk;
        case MadeDataSet::Exists:
            // Unlike a failure, the existing-data case prints only the reason, ending with a
            // period, and returns its own exit code.
            std::cerr << "corvanel-data : " << made.why << ".\n";
            return kDataExists;
        case MadeDataSet::Failed:
            // Failed breaks out to the failure call below, and so would any outcome not named
            // here.
            break;
    }
    return failure(made.why);
}

}  // namespace corvanel::tool
