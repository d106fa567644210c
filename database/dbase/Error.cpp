#include "database/dbase/Error.h"

namespace dbase {

Error Error::corrupt(const std::string& path, const std::string& what) {
    return Error(Kind::Corrupt, "Fichier " + path + " endommagé : " + what);
}

Error Error::io(const std::string& path, const std::string& what) {
    return Error(Kind::Io, "Erreur d'accès au fichier " + path + " : " + what);
}

Error Error::unsupported(const std::string& path, const std::string& what) {
    return Error(Kind::Unsupported, "Fichier " + path + " non pris en charge : " + what);
}

Error Error::invalid(const std::string& what) {
    return Error(Kind::Invalid, what);
}

}  // namespace dbase
