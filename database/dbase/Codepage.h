// Character sets of stored text. The layer's strings are UTF-8; files hold
// single-byte text in the code page named by the table's language byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbase {

enum class Codepage { Cp1252, Cp437, Cp850 };

// The code page of a dBase language-driver byte; 0 and unknown drivers give
// Windows-1252, the application's default.
Codepage codepageForLanguageId(uint8_t id);
// The code page of a level-7 language-driver name ("DBWINUS0", "DB437FR0").
Codepage codepageForDriverName(std::string_view name);

std::string decodeText(std::string_view bytes, Codepage cp);
// Encodes UTF-8 text; nullopt when a character has no byte in the code page
// (or the text is not valid UTF-8).
std::optional<std::string> encodeText(std::string_view utf8, Codepage cp);
const char* codepageName(Codepage cp);

}  // namespace dbase
