/*
 * Builds the French messages of dbase::Error and turns system error numbers and standard
 * exceptions into French text. Each factory puts the file path and a fixed phrase before the
 * caller's detail and picks the Kind. The io overload that takes a number describes it through
 * systemMessage and keeps it as the error's code. errorText relies on systemMessage too, so the
 * system's own English wording never reaches the user.
 */
#include "database/dbase/Error.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

namespace dbase {

Error Error::corrupt(const std::string& path, const std::string& what) {
    return Error(Kind::Corrupt, "Fichier " + path + " endommagé : " + what);
}

Error Error::io(const std::string& path, const std::string& what) {
    return Error(Kind::Io, "Erreur d'accès au fichier " + path + " : " + what);
}

Error Error::io(const std::string& path, int code) {
    // The number goes both into the text and into code(), so a caller can test for ENOSPC or
    // ENOENT without parsing the message.
    return Error(Kind::Io, "Erreur d'accès au fichier " + path + " : " + systemMessage(code), code);
}

Error Error::unsupported(const std::string& path, const std::string& what) {
    return Error(Kind::Unsupported, "Fichier " + path + " non pris en charge : " + what);
}

Error Error::invalid(const std::string& what) {
    return Error(Kind::Invalid, what);
}

std::string systemMessage(int code) {
    // Several numbers share one phrase, as EACCES and EPERM both do; case labels must still be
    // distinct values, or the switch does not compile.
    switch (code) {
        case ENOENT:
            return "fichier ou dossier introuvable";
        case EACCES:
        case EPERM:
            return "accès refusé";
        case EROFS:
            return "support en lecture seule";
        case ENOSPC:
            return "disque plein";
        case EDQUOT:
            return "quota disque dépassé";
        case EFBIG:
            return "fichier trop grand";
        case EISDIR:
            return "c'est un dossier";
        case ENOTDIR:
            return "un élément du chemin n'est pas un dossier";
        case EEXIST:
            return "le fichier existe déjà";
        case ENOTEMPTY:
            return "le dossier n'est pas vide";
        case EIO:
            return "erreur d'entrée-sortie (disque ou support défaillant)";
        case EBUSY:
        case ETXTBSY:
            return "fichier ou support occupé";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers ouverts";
        case ENOMEM:
            return "mémoire insuffisante";
        case ENAMETOOLONG:
            return "nom de fichier trop long";
        case ELOOP:
            return "trop de liens symboliques dans le chemin";
        case EXDEV:
            return "déplacement impossible d'un disque à un autre";
        case ENXIO:
        case ENODEV:
            return "périphérique absent";
        case ESTALE:
            return "fichier réseau devenu inaccessible";
        case ENOLCK:
            return "plus aucun verrou disponible";
        case EAGAIN:
            return "ressource momentanément indisponible";
        case EINTR:
            return "opération interrompue";
        case EINVAL:
            return "opération non prise en charge par ce support";
        case EBADF:
            return "fichier non ouvert";
        case EOVERFLOW:
            return "valeur trop grande pour ce système";
        case ETIMEDOUT:
            return "délai dépassé";
        case ENOTSUP:
            return "opération non prise en charge";
        default:
            // Any number without a case lands here; 12345, for example, gives "erreur système n°
            // 12345".
            return "erreur système n° " + std::to_string(code);
    }
}

std::string errorText(const std::exception& e) {
    // filesystem_error derives from system_error, so it must be tested first; otherwise the
    // generic branch would take it and its path would be lost.
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        // Without a first path no quoted part is added, and the text goes straight from "fichier "
        // to the description.
        const std::string path = fe->path1().empty() ? "" : "« " + fe->path1().string() + " » : ";
        return "erreur d'accès au fichier " + path + systemMessage(fe->code().value());
    }
    if (const auto* se = dynamic_cast<const std::system_error*>(&e))
        return "erreur système : " + systemMessage(se->code().value());
    if (dynamic_cast<const std::bad_alloc*>(&e)) return systemMessage(ENOMEM);
    // Anything else, dbase::Error included, keeps its own what() text.
    return e.what();
}

}  // namespace dbase
