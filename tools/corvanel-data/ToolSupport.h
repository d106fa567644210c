// What the commands of corvanel-data share: exit codes, messages, and the
// making of DIR/data through a scratch directory, so that DIR/data appears
// whole or not at all.
#pragma once

#include <charconv>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "database/dbase/FolderLock.h"

namespace corvanel::tool {

// Exit codes of corvanel-data.
enum ExitCode {
    kOk = 0,
    kFailed = 1,      // the work could not be done; nothing was left behind
    kUsage = 2,       // the command line is wrong
    kDataExists = 3,  // DIR already holds "data"; nothing was touched
};

// A whole number written in full, nothing before or after it.
template <class T>
std::optional<T> parseNumber(const std::string& text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Reads the option at args[i], written "--name=value" or "--name value"
// (i then moves past the value), into name and value. Returns false when
// the value is missing.
bool readOption(const std::vector<std::string>& args, size_t& i, std::string& name,
                std::string& value);

// The usage text, one line per command.
std::string usageText();
// The lines of usageText() about one command ("Usage :" and its synopsis
// with what it does); "" for an unknown command.
std::string commandUsage(const std::string& command);

// Prints "corvanel-data : <why>" and the usage text on stderr; returns kUsage.
int usageError(const std::string& why);
// Prints "corvanel-data : <why>" on stderr; returns kFailed.
int failure(const std::string& why);

// Makes dir/data. fill(scratch) receives a path that does not exist yet, in
// dir, and must create the data set there (createTables, createDemo). When it
// returns, every file is flushed to disk and the scratch directory is renamed
// to dir/data in one step that never replaces anything.
//
// Before: dir is a directory or does not exist (it is then created with its
// parents). After: returns kOk with dir/data complete; kDataExists when dir
// already holds an entry named "data" (checked first, and again at the
// rename), which is then left as it was; kFailed when fill throws or a file
// operation fails. In both failure cases the message is printed and nothing
// of the scratch directory remains.
// Takes the lock of the data folder dataDir and plays back a change left
// interrupted there (dbase::JournalEnv::recover), before a command reads or
// writes it. A command that writes holds the lock alone; one that only reads
// shares it with other readers. Throws dbase::Error with the French message
// when another process holds it (the program, or a command that writes), or
// when the journal cannot be played back.
std::unique_ptr<dbase::FolderLock> lockDataFolder(const std::string& dataDir, bool writes);

int makeDataDir(const std::string& dir, const std::function<void(const std::string&)>& fill);

}  // namespace corvanel::tool
