/*
 * Recognizes the archives that defaultArchiveName produces, chooses which of them the retention
 * rule drops, and lists the archives in a copies folder. It also stamps the data folder's files so
 * that a background copy can be compared before and after. archiveDay is the single parser that
 * archivesToPrune and copiesIn both rely on. stampFolder reuses folderFiles, so it stamps exactly
 * the files a backup takes.
 */
#include "database/backup/DailyCopy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "database/backup/Backup.h"

namespace corvanel::backup {

namespace {

// Months since year 0, to count back a year.
int monthNumber(const dbase::Date& d) {
    // For example, 2026-03 gives 2026*12+2 = 24314, so a month a year earlier is exactly 12 less.
    return d.year * 12 + d.month - 1;
}

}  // namespace

std::optional<dbase::Date> archiveDay(const std::string& name) {
    // corvanel-AAAA-MM-JJ-HHMM.zip
    int y = 0, m = 0, d = 0, hm = 0, used = 0;
    // The length check rejects names where sscanf would accept shorter or signed numbers. The %n
    // check rejects trailing text; %n is not counted in the 4.
    if (name.size() != std::string("corvanel-AAAA-MM-JJ-HHMM.zip").size() ||
        std::sscanf(name.c_str(), "corvanel-%4d-%2d-%2d-%4d.zip%n", &y, &m, &d, &hm, &used) != 4 ||
        size_t(used) != name.size())
        return std::nullopt;
    dbase::Date day{y, m, d};
    // Given "corvanel-2026-12-18-0430.zip", hm is 430: hour 4, minute 30.
    if (!day.valid() || hm / 100 > 23 || hm % 100 > 59) return std::nullopt;
    return day;
}

std::vector<std::string> archivesToPrune(const std::vector<std::string>& names,
                                         const dbase::Date& today) {
    std::vector<std::string> copies;
    for (const std::string& n : names)
        if (archiveDay(n)) copies.push_back(n);
    // The names sort by moment.
    std::sort(copies.begin(), copies.end());
    // Today and the 13 days before are kept: 14 days in all.
    const int64_t lastRecent = today.julianDay() - 13;
    std::map<int, std::string> firstOfMonth;
    // emplace keeps the first name inserted for each month, and the list is sorted, so that is the
    // month's earliest copy.
    for (const std::string& n : copies) firstOfMonth.emplace(monthNumber(*archiveDay(n)), n);
    std::vector<std::string> drop;
    for (const std::string& n : copies) {
        const dbase::Date day = *archiveDay(n);
        if (day.julianDay() >= lastRecent) continue;
        const int month = monthNumber(day);
        // With today in 2026-12, months 2026-01 through 2026-12 keep their first copy; 2025-12
        // does not.
        if (month > monthNumber(today) - 12 && firstOfMonth.at(month) == n) continue;
        drop.push_back(n);
    }
    return drop;
}

std::vector<std::string> copiesIn(const std::string& copiesDir) {
    std::vector<std::string> out;
    std::error_code ec;
    // A listing error silently ends the loop, and the names seen so far are returned.
    for (std::filesystem::directory_iterator it(copiesDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (archiveDay(name) && it->is_regular_file(ec)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

FolderStamp stampFolder(const std::string& dataDir) {
    FolderStamp s;
    for (const std::string& f : folderFiles(dataDir)) {
        struct stat st {};
        const std::string path = (std::filesystem::path(dataDir) / f).string();
        // A file removed between listing and stat is left out of the stamp, not counted as an
        // error.
        if (::stat(path.c_str(), &st) != 0) continue;
        s.files.push_back(f);
        s.sizes.push_back(st.st_size);
        s.changed.push_back(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    }
    return s;
}

dbase::Date localDay(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace corvanel::backup
