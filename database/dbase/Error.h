// Errors of the file-format layer.
//
// Every failure to read or write a table, memo or index file is reported by
// throwing dbase::Error. Its message is French, names the file and says what
// is wrong, so that it can be shown to the user as it stands. The kind tells a
// damaged file (Corrupt) from a failing system call (Io), a file this layer
// does not handle (Unsupported) and a value the caller should not have asked
// for (Invalid).
#pragma once

#include <stdexcept>
#include <string>

namespace dbase {

class Error : public std::runtime_error {
  public:
    enum class Kind { Io, Corrupt, Unsupported, Invalid };

    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

    // "Fichier <path> endommagé : <what>"
    static Error corrupt(const std::string& path, const std::string& what);
    // "Erreur d'accès au fichier <path> : <what>"
    static Error io(const std::string& path, const std::string& what);
    static Error unsupported(const std::string& path, const std::string& what);
    static Error invalid(const std::string& what);

  private:
    Kind kind_;
};

}  // namespace dbase
