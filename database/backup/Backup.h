// Backing up a fleet's data folder to an archive (Archive.h) and restoring
// one into a new data folder.
//
// A backup is a state the files really had: it is taken under the folder's
// lock, after any interrupted change is played back from the journal, and
// nobody writes the folder while it is read. A restore checks the whole
// archive before writing anything, then makes DIR/data beside its final
// name and gives it that name in one step, as a new data set is made
// (makeDataSet): DIR/data appears whole or not at all.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "database/backup/Archive.h"
#include "database/catalogue/FleetFolder.h"
#include "database/dbase/File.h"

namespace corvanel::backup {

// The files a backup of dataDir takes, on the real file system: every table,
// memo and index file (.dbf, .dbt, .mdx, any case), by name.
std::vector<std::string> folderFiles(const std::string& dataDir);

// "corvanel-2026-12-18-0430.zip": the archive's name for the moment `when`,
// local time.
std::string defaultArchiveName(std::time_t when);
// "2026-12-18 04:30": the moment in a manifest.
std::string manifestTime(std::time_t when);

// Whether backupFolder takes the folder's lock itself or runs under the
// caller's (the program, which holds the folder while it is open and stores
// nothing while the copy reads).
enum class Locking { Take, HeldByCaller };

// Writes the archive `archive` of the files `files` of dataDir (names as
// folderFiles gives them); the manifest names `source` as where they come
// from ("dossier " and dataDir when empty). With Locking::Take, the folder's lock is taken
// as the reading commands take it (alone first, to play back a journal left
// by an interrupted change, then shared) and held until the archive is
// written. Returns the manifest written.
//
// Throws dbase::Error in French: when another process writes the folder,
// when `archive` already exists, when a file cannot be read, when the
// archive cannot be written ("disque plein" for a full disk). Nothing of
// the archive is left then (see writeArchive).
Manifest backupFolder(dbase::Env& env, const std::string& dataDir,
                      const std::vector<std::string>& files, const std::string& archive,
                      const std::string& version, std::time_t when, Locking locking = Locking::Take,
                      const std::string& source = {});

// Restores `archive` into dir/data on the real file system: the archive is
// checked whole first (nothing is made when it is damaged or not a backup);
// then dir/data is made as makeDataSet makes it. env reads the archive and
// writes the files (a test passes an Env over the real one that fails).
//
// Returns Made; Exists when dir already holds "data" (nothing touched);
// Failed with the French reason when the archive is refused or the folder
// cannot be written (nothing of it left).
MakeResult restoreBackup(dbase::Env& env, const std::string& archive, const std::string& dir);

}  // namespace corvanel::backup
