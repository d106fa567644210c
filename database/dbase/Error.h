// Errors of the file-format layer.
//
// Every failure to read or write a table, memo or index file is reported by
// throwing dbase::Error. Its message is French, names the file and says what
// is wrong, so that it can be shown to the user as it stands. The kind tells a
// damaged file (Corrupt) from a failing system call (Io), a file this layer
// does not handle (Unsupported) and a value the caller should not have asked
// for (Invalid). A failing system call also keeps its error number, so that a
// caller can act on the reason (a full disk, a folder that does not exist).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace dbase {

class Error : public std::runtime_error {
  public:
    enum class Kind { Io, Corrupt, Unsupported, Invalid };

    Error(Kind kind, const std::string& message, int code = 0)
        : std::runtime_error(message), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    // The system's error number (errno) of the failing call; 0 when the
    // failure did not come from a system call.
    int code() const { return code_; }

    // "Fichier <path> endommagé : <what>"
    static Error corrupt(const std::string& path, const std::string& what);
    // "Erreur d'accès au fichier <path> : <what>"
    static Error io(const std::string& path, const std::string& what);
    // "Erreur d'accès au fichier <path> : <systemMessage(code)>", keeping code.
    static Error io(const std::string& path, int code);
    static Error unsupported(const std::string& path, const std::string& what);
    static Error invalid(const std::string& what);

  private:
    Kind kind_;
    int code_;
};

// What a system error number means, in French ("disque plein" for ENOSPC).
// The system's own text (strerror) is English on most machines and is never
// shown: a number without a French description reads "erreur système n° N".
std::string systemMessage(int code);

// What went wrong, in French: the message of an Error as it stands; for a
// failing system call outside this layer (std::filesystem, std::system_error)
// the French description of its error number, never the system's own text.
std::string errorText(const std::exception& e);

}  // namespace dbase
