// The reference data of the demo fleet (localities, bus models, operation
// types and which models they apply to, owners, suppliers, articles) and the
// buses themselves, with the state the history walk starts from.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "database/dbase/Dates.h"
#include "database/demo/DemoGenerator.h"
#include "database/demo/DemoWords.h"

namespace corvanel::demo {

using dbase::Date;
using dbase::FieldValue;

// Fills the demo fleet's reference tables and its bus table, and records where the later history
// walk starts. Each method takes a writer for its table, sets the fields of one row per item, adds
// it, and stores the row count that finish() returns in rows_ under the table's cursor. Ids are
// 1-based positions in the arrays of DemoWords.h or loop counters, so references such as
// BUS_TYBUID are an array index plus one. Each random method builds its own Rng from opt_.seed and
// its own constant. checklists() fills modelOps_ and buses() fills bus_, the per-bus state used
// after these tables are written.
void Generator::localities() {
    auto w = writer(cat::cpville::table);
    // Ids follow array order from 1, the same numbering locality() hands out as a reference.
    int id = 0;
    for (const auto& l : demo::kLocalities) {
        w.set(cat::cpville::CP_ID, ++id);
        w.set(cat::cpville::CP_NUM, l.code);
        w.set(cat::cpville::CP_LOC, l.name);
        w.add();
    }
    rows_[cat::cpville::table.cursor] = w.finish();
}

void Generator::models() {
    auto w = writer(cat::typebus::table);
    int id = 0;
    for (const auto& m : demo::kBusModels) {
        w.set(cat::typebus::TYBU_ID, ++id);
        w.set(cat::typebus::TYBU_MOD, m.name);
        w.add();
    }
    rows_[cat::typebus::table.cursor] = w.finish();
}

void Generator::operationTypes() {
    auto w = writer(cat::typeop::table);
    int id = 0;
    for (const auto& op : demo::kOperationTypes) {
        w.set(cat::typeop::TYOP_ID, ++id);
        w.set(cat::typeop::TYOP_LIB, op.label);
        w.set(cat::typeop::TYOP_KIL, op.kilometres);
        w.add();
    }
    rows_[cat::typeop::table.cursor] = w.finish();
}

// Which operation types apply to which model: the core ones always,
// the others for most models.
void Generator::checklists() {
    // Seeded with kSReference, so the checklists depend only on the seed.
    Rng rng(opt_.seed, kSReference);
    auto w = writer(cat::busoperation::table);
    // One list per model holds 0-based operation indexes, while the rows store them plus one.
    modelOps_.resize(size_t(count(demo::kBusModels)));
    for (int m = 0; m < count(demo::kBusModels); ++m) {
        for (int op = 0; op < count(demo::kOperationTypes); ++op) {
            // chance() is called only for non-core types, so changing one type's core flag shifts
            // every later draw; a core type is kept for every model.
            if (!demo::kOperationTypes[op].core && !rng.chance(0.6)) continue;
            modelOps_[m].push_back(op);
            w.set(cat::busoperation::BOP_TYBUID, m + 1);
            w.set(cat::busoperation::BOP_TYOPID, op + 1);
            w.add();
        }
    }
    rows_[cat::busoperation::table.cursor] = w.finish();
}

int Generator::locality(Rng& rng) {
    // A 1-based CP_ID matching the rows localities() writes.
    return rng.index(count(demo::kLocalities)) + 1;
}

std::string Generator::houseNumber(Rng& rng) {
    std::string n = std::to_string(rng.range(1, 250));
    // When chance(0.1) holds, the number gets a suffix, e.g. 17 becomes "17b" or "17/2".
    if (rng.chance(0.1)) n += rng.chance(0.5) ? "b" : "/2";
    return n;
}

void Generator::owners() {
    Rng rng(opt_.seed, kSOwners);
    auto w = writer(cat::proprietaire::table);
    // Owner ids run 1..owners_, the range buses() draws BUS_PRO_ID from.
    for (int i = 1; i <= owners_; ++i) {
        w.set(cat::proprietaire::PRO_ID, i);
        // Kind, a space, surname, then company form; the forms carry their own leading space.
        w.set(cat::proprietaire::PRO_NOM, std::string(rng.pick(demo::kOwnerKinds)) + " " +
                                              rng.pick(demo::kSurnames) +
                                              rng.pick(demo::kCompanyForms));
        w.set(cat::proprietaire::PRO_RUE, rng.pick(demo::kStreets));
        w.set(cat::proprietaire::PRO_NUM, houseNumber(rng));
        w.set(cat::proprietaire::PRO_CP_ID, locality(rng));
        w.add();
    }
    rows_[cat::proprietaire::table.cursor] = w.finish();
}

void Generator::suppliers() {
    Rng rng(opt_.seed, kSSuppliers);
    auto w = writer(cat::fournisseur::table);
    for (int i = 1; i <= suppliers_; ++i) {
        w.set(cat::fournisseur::FOUR_ID, i);
        w.set(cat::fournisseur::FOUR_SOC, std::string(rng.pick(demo::kSupplierKinds)) + " " +
                                              rng.pick(demo::kSurnames) +
                                              rng.pick(demo::kCompanyForms));
        w.set(cat::fournisseur::FOUR_RUE, rng.pick(demo::kStreets));
        w.set(cat::fournisseur::FOUR_NUM, houseNumber(rng));
        // FOUR_PRE holds a contact person: first name, space, surname.
        w.set(cat::fournisseur::FOUR_PRE,
              std::string(rng.pick(demo::kFirstNames)) + " " + rng.pick(demo::kSurnames));
        w.set(cat::fournisseur::FOUR_CP_ID, locality(rng));
        w.add();
    }
    rows_[cat::fournisseur::table.cursor] = w.finish();
}

void Generator::articles() {
    Rng rng(opt_.seed, kSArticles);
    auto w = writer(cat::article::table);
    for (int i = 1; i <= articles_; ++i) {
        // Kinds cycle: with thirty kinds, article 31 takes the first kind again, with a new brand
        // and price.
        const auto& kind = demo::kArticleKinds[(i - 1) % count(demo::kArticleKinds)];
        std::string brand = rng.pick(demo::kBrands);
        std::string code;
        // Up to three letters, so "Bosch" gives "BOS" and "ZF" gives "ZF"; toupper gets an
        // unsigned char.
        for (size_t k = 0; k < 3 && k < brand.size(); ++k)
            code += static_cast<char>(std::toupper(static_cast<unsigned char>(brand[k])));
        // For example "BOS-482913", always six digits after the dash.
        code += "-" + std::to_string(rng.range(100000, 999999));
        char ref[16];
        // Article 42 gets "REF-00042".
        std::snprintf(ref, sizeof ref, "REF-%05d", i);
        // The typical price is scaled by 0.8 + 0.4 * real() and rounded to cents: a 24.5 kind with
        // real() = 0.5 stays at 24.50.
        double price = std::round(kind.price * (0.8 + 0.4 * rng.real()) * 100) / 100;
        w.set(cat::article::ART_ID, i);
        w.set(cat::article::ART_NUMFOU, code);
        w.set(cat::article::ART_REF, ref);
        w.set(cat::article::ART_DES, std::string(kind.label) + " " + brand);
        w.set(cat::article::ART_PXUNI, FieldValue(price));
        // Supplier references fall in 1..suppliers_, the ids suppliers() writes.
        w.set(cat::article::ART_FOURID, rng.range(1, suppliers_));
        w.set(cat::article::ART_LIB, kind.label);
        w.add();
    }
    rows_[cat::article::table.cursor] = w.finish();
}

void Generator::buses() {
    Rng rng(opt_.seed, kSBuses);
    auto w = writer(cat::bus::table);
    // 26^3 letter triples times 1000 numbers gives 17,576,000 plates.
    const int64_t plates = 26LL * 26 * 26 * 1000;
    // A random start, so the plates differ from seed to seed while staying distinct.
    const int64_t plateBase = rng.range(0, plates - 1);
    bus_.resize(static_cast<size_t>(opt_.buses));
    for (int i = 1; i <= opt_.buses; ++i) {
        Bus& b = bus_[size_t(i - 1)];
        b.model = rng.index(count(demo::kBusModels));
        // Commissioned between 30 and 3650 days before startJdn_.
        int64_t commissioned = startJdn_ - rng.range(30, 3650);
        Date dtmes = Date::fromJulianDay(commissioned);
        // Plates are unique: i -> i * 7919 is one-to-one modulo 26^3 * 1000.
        int64_t p = (plateBase + int64_t(i) * 7919) % plates;
        // The triple index is split in base 26: p = 1234567 gives letters 1234, which is B, V, M,
        // and number 567.
        int64_t letters = p / 1000;
        char plate[16];
        // The first digit depends on whether the commissioning year is below the threshold in the
        // code.
        std::snprintf(plate, sizeof plate, "%c-%c%c%c-%03d", dtmes.year < 2021 ? '1' : '2',
                      char('A' + letters / 676), char('A' + letters / 26 % 26),
                      char('A' + letters % 26), int(p % 1000));
        char chassis[24];
        // Prefix (3), two letters and ten zero-padded digits make 15 characters; range(0,
        // 2000000000) * 4 + 3 stays within ten digits.
        std::snprintf(chassis, sizeof chassis, "%s%c%c%010lld",
                      demo::kBusModels[b.model].chassisPrefix, char('A' + rng.index(26)),
                      char('A' + rng.index(26)),
                      static_cast<long long>(rng.range(0, 2000000000) * 4 + rng.range(0, 3)));
        w.set(cat::bus::BUS_ID, i);
        w.set(cat::bus::BUS_NUMPL, plate);
        w.set(cat::bus::BUS_DTMES, FieldValue(dtmes));
        w.set(cat::bus::BUS_NUMCHA, chassis);
        // Bus 1 gets fleet number FL-10001.
        w.set(cat::bus::BUS_NUMID, "FL-" + std::to_string(10000 + i));
        w.set(cat::bus::BUS_TYBUID, b.model + 1);
        w.set(cat::bus::BUS_PRO_ID, rng.range(1, owners_));
        w.add();

        // dailyBase is the bus's usual distance per day, 140 to 260.
        b.dailyBase = static_cast<int>(rng.range(140, 260));
        // 1000 days at 200 km a day gives 1000 * 200 * 4 / 5 = 160000 km, plus 0 to 500.
        b.km = (startJdn_ - commissioned) * b.dailyBase * 4 / 5 + rng.range(0, 500);
        // The first visit falls 1000 to 15000 km ahead of the starting reading.
        b.nextVisitKm = b.km + rng.range(1000, 15000);
        b.lastDone.assign(size_t(count(demo::kOperationTypes)), 0);
        for (int op = 0; op < count(demo::kOperationTypes); ++op)
            b.lastDone[size_t(op)] =
                std::max<int64_t>(0, b.km - rng.range(0, demo::kOperationTypes[op].kilometres));
    }
    rows_[cat::bus::table.cursor] = w.finish();
}

}  // namespace corvanel::demo
