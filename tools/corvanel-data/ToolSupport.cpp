#include "tools/corvanel-data/ToolSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "database/Schema.h"
#include "database/dbase/Error.h"
#include "database/dbase/File.h"
#include "database/dbase/Journal.h"

namespace corvanel::tool {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    return "« " + s + " »";
}

// Flushes a file or directory to disk; false (with errno) on failure.
bool syncPath(const fs::path& p, bool directory) {
    int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    errno = err;
    return rc == 0;
}

void syncTree(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file() && !syncPath(e.path(), false))
            throw fs::filesystem_error("écriture sur disque impossible", e.path(),
                                       std::error_code(errno, std::generic_category()));
    }
    if (!syncPath(dir, true))
        throw fs::filesystem_error("écriture sur disque impossible", dir,
                                   std::error_code(errno, std::generic_category()));
}

// Renames from to to unless to exists, in one step where the system allows.
// Returns 0, or the errno of the failure (EEXIST when to exists).
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: check, then rename.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int refuseExisting(const fs::path& dir) {
    std::cerr << "corvanel-data : le dossier " << quoted(dir.string()) << " contient déjà "
              << quoted(kDataDir) << " ; rien n'a été modifié.\n";
    return kDataExists;
}

}  // namespace

std::string usageText() {
    return "Usage :\n"
           "  corvanel-data create DOSSIER\n"
           "      crée DOSSIER/data avec les seize tables, vides\n"
           "  corvanel-data demo DOSSIER --buses N --years A [--seed G]\n"
           "      crée DOSSIER/data avec une flotte de démonstration de N bus\n"
           "      et A années de relevés kilométriques quotidiens (graine G, 1 par défaut)\n"
           "  corvanel-data check ...\n"
           "  corvanel-data reindex ...\n"
           "  corvanel-data overview DOSSIER [--csv]\n"
           "      affiche la vue de la flotte de DOSSIER/data, une ligne par bus\n"
           "      (cellules séparées par des tabulations, ou CSV avec --csv)\n"
           "  corvanel-data check-km DOSSIER [--since DATE] [--csv]\n"
           "      affiche les relevés kilométriques douteux de DOSSIER/data (inférieurs au\n"
           "      relevé précédent du bus, ou plus de 2000 km par jour au-dessus), depuis DATE\n"
           "      (AAAA-MM-JJ ou JJ/MM/AAAA) : bus, plaque, jour, km, km et jour précédents\n"
           "  corvanel-data due DOSSIER [--days N] [--km K] [--csv]\n"
           "      affiche les échéances de DOSSIER/data : opérations d'entretien et contrôles\n"
           "      techniques dépassés ou à faire dans les N jours (30 par défaut) ou les\n"
           "      K km (2000 par défaut), les plus urgents d'abord\n"
           "Aucune commande n'écrit dans un dossier qui contient déjà « data ».\n";
}

int usageError(const std::string& why) {
    std::cerr << "corvanel-data : " << why << "\n" << usageText();
    return kUsage;
}

int failure(const std::string& why) {
    std::cerr << "corvanel-data : " << why << "\n";
    return kFailed;
}

std::unique_ptr<dbase::FolderLock> lockDataFolder(const std::string& dataDir, bool writes) {
    using Lock = dbase::FolderLock;
    std::unique_ptr<Lock> lock;
    try {
        lock = Lock::acquire(dataDir, Lock::Mode::Exclusive);
    } catch (const dbase::Error&) {
        if (writes) throw;
        // Another reader, or a folder where nothing can be written: read
        // beside it.
        return Lock::acquire(dataDir, Lock::Mode::Shared);
    }
    dbase::JournalEnv::recover(dbase::Env::posix(), dataDir);
    if (!writes) lock->share();
    return lock;
}

int makeDataDir(const std::string& dirText, const std::function<void(const std::string&)>& fill) {
    if (dirText.empty()) return usageError("dossier vide");
    const fs::path dir(dirText);
    const fs::path target = dir / kDataDir;
    std::error_code ec;
    auto st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) {
        if (!fs::create_directories(dir, ec) && ec)
            return failure("impossible de créer le dossier " + quoted(dirText) + " : " +
                           ec.message());
    } else if (ec) {
        return failure("dossier " + quoted(dirText) + " inaccessible : " + ec.message());
    } else if (!fs::is_directory(st)) {
        return failure(quoted(dirText) + " n'est pas un dossier");
    }
    const fs::file_type present = fs::symlink_status(target, ec).type();
    if (present == fs::file_type::none)
        return failure("dossier " + quoted(target.string()) + " inaccessible : " + ec.message());
    if (present != fs::file_type::not_found) return refuseExisting(dir);

    // A scratch name of our own, beside the final one.
    fs::path scratch;
    for (int n = 0;; ++n) {
        scratch = dir / (".data-en-cours-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        if (fs::symlink_status(scratch, ec).type() == fs::file_type::not_found) break;
    }
    auto discard = [&]() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    };

    try {
        fill(scratch.string());
        syncTree(scratch);
    } catch (const std::exception& e) {
        // Only what fill created is removed: it fails before creating anything
        // when the scratch path exists.
        if (fs::exists(scratch, ec)) discard();
        return failure(e.what());
    }
    int err = renameNoReplace(scratch, target);
    if (err == EEXIST || err == ENOTEMPTY) {
        discard();
        return refuseExisting(dir);
    }
    if (err != 0) {
        discard();
        return failure("impossible de renommer " + quoted(scratch.string()) + " en " +
                       quoted(target.string()) + " : " + std::strerror(err));
    }
    syncPath(dir, true);
    return kOk;
}

}  // namespace corvanel::tool
