// bench_store_reading (DIR | --database URL) [POSTS]: storing one odometer
// reading as the mileage window stores it (a new row of the readings table
// through the data module: append, three fields typed, post), POSTS times
// (2000 by default), each post timed alone; prints the median, the 99th
// percentile and the largest, in milliseconds:
//
//   posts=2000 median_ms=... p99_ms=... max_ms=...
//
// The rows are dated in 2099, one day per round of the fleet's buses, and
// removed at the end (on the server in one statement; in the folder they
// stay deleted, so give it a copy).
#include <QDate>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchFleet.h"
#include "database/Udata.h"
#include "database/cursor/Conversions.h"
#include "database/cursor/TField.h"
#include "database/dbase/File.h"
#include "database/pg/Connection.h"
#include "database/pg/ServerTables.h"

int main(int argc, char** argv) {
    using namespace corvanel;
    std::string dir, database;
    int posts = 2000;
    int a = 1;
    if (a < argc && std::string(argv[a]) == "--database" && a + 1 < argc) {
        database = argv[a + 1];
        a += 2;
    } else if (a < argc) {
        dir = argv[a++];
    }
    if (a < argc) posts = std::atoi(argv[a++]);
    if ((dir.empty() && database.empty()) || a != argc || posts < 1) {
        std::fprintf(stderr, "usage: bench_store_reading (DIR | --database URL) [POSTS]\n");
        return 2;
    }
    SilentBoxes boxes;
    const Conversions conv = Conversions::forSystem();
    std::unique_ptr<pg::Connection> server;
    std::unique_ptr<pg::ServerTables> tables;
    std::unique_ptr<Tdata> data;
    if (!database.empty()) {
        server = std::make_unique<pg::Connection>(database);
        tables = std::make_unique<pg::ServerTables>(*server);
        data = std::make_unique<Tdata>(*tables, boxes, conv);
    } else {
        data = std::make_unique<Tdata>(dbase::Env::posix(), dir + "/" + kDataDir, boxes, conv);
    }
    for (TTable* t : data->tables()) t->open();
    TTable& km = data->Tkm;
    const int buses = std::max(1, data->Tbus.rowCount());
    TField& bus = data->field(QStringLiteral("TkmKM_BUS_ID"));
    TField& day = data->field(QStringLiteral("TkmKM_DATE"));
    TField& kilometres = data->field(QStringLiteral("TkmKM_KM"));
    const QDate first(2099, 1, 1);
    std::vector<double> ms;
    ms.reserve(size_t(posts));
    for (int k = 0; k < posts; ++k) {
        km.append();
        bus.setAsInteger(1 + k % buses);
        day.setAsDate(first.addDays(k / buses));
        kilometres.setAsFloat(100000 + k);
        const auto t0 = std::chrono::steady_clock::now();
        km.post();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double share) {
        return ms[std::min(ms.size() - 1, size_t(share * ms.size()))];
    };
    std::printf("posts=%d median_ms=%.3f p99_ms=%.3f max_ms=%.3f\n", posts, at(0.5), at(0.99),
                ms.back());
    // Taken out again.
    if (server) {
        server->exec("DELETE FROM t_km WHERE km_date >= '2099-01-01'");
    } else {
        km.setIndexName(QStringLiteral("IKM_PK"));
        km.first();
        while (!km.eof() && day.asDate() >= first) km.deleteRecord();
    }
    return 0;
}
