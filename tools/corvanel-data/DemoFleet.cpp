/*
 * Builds a demo fleet's data set from its options. createDemo validates the options, creates the
 * empty tables without indexes, has a Generator fill every table and then builds the indexes once;
 * if anything throws, the data set's files are removed. Generator fills the tables one after
 * another in a fixed order, each through a TableWriter that batches records and keeps memo texts
 * in memory until the end. Each table draws from its own Rng stream derived from the seed, while
 * per-bus state in bus_ is shared by the later tables.
 */
#include "tools/corvanel-data/DemoFleet.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <tuple>

#include "database/DataSet.h"
#include "database/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/Error.h"
#include "database/dbase/MemoFile.h"
#include "tools/corvanel-data/DemoWords.h"

namespace corvanel {

namespace {

using dbase::Date;
using dbase::FieldValue;
using dbase::Null;

// A year is counted as 365 days throughout, so a period of Y years is 365 × Y days ending today.
constexpr int kDaysPerYear = 365;
// These limits are enforced by checkDemoOptions; kMaxReadings bounds buses × years × 365, the
// number of days walked times the number of buses.
constexpr int kMaxBuses = 100000;
constexpr int kMaxYears = 100;
constexpr int64_t kMaxReadings = 100000000;

// Returns the element count of a built-in array as an int, for the demo word tables.
template <class T, size_t N>
constexpr int count(const T (&)[N]) {
    return static_cast<int>(N);
}

// splitmix64: tiny, fast and the same everywhere. Each table draws from its
// own stream so that a change in one table leaves the others as they were.
class Rng {
  public:
    // The seed and the stream number are both mixed into the starting state, so each stream of a
    // given seed starts from its own state.
    Rng(uint64_t seed, uint64_t stream)
        : state_(seed * 0x9E3779B97F4A7C15ULL ^ (stream + 1) * 0xD1B54A32D192ED03ULL) {}

    // Each call advances the state by a fixed step and scrambles the result, so the sequence
    // depends only on the starting state.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number in [lo, hi]; hi - lo stays below 2^32.
    int64_t range(int64_t lo, int64_t hi) {
        // Multiplies the top 32 bits by the span and keeps the high 32 bits, which fits in 64 bits
        // while the span is below 2^32. For range(1, 4) the span is 4, and a top half of 2^31
        // gives 1 + 2 = 3.
        uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        return lo + static_cast<int64_t>(((next() >> 32) * span) >> 32);
    }
    // Returns a position in [0, n - 1], used to pick from arrays.
    int index(int n) { return static_cast<int>(range(0, n - 1)); }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    double real() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Returns true with probability p: chance(0.6) holds for about six draws in ten.
    bool chance(double p) { return real() < p; }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) {
        return a[index(static_cast<int>(N))];
    }

  private:
    uint64_t state_;
};

// Stream numbers follow declaration order from 1. Inserting a stream in the middle would renumber
// those after it and change their tables' data for the same seed.
enum Stream : uint64_t {
    kSReference = 1,
    kSOwners,
    kSSuppliers,
    kSArticles,
    kSBuses,
    kSReadings,
    kSVisits,
    kSInspections,
    kSAnalyses,
    kSOrders,
};

// "153 420": kilometres as a French reader writes them.
std::string thousands(int64_t v) {
    // Inserts a space before each group of three digits counted from the right: 1234567 becomes "1
    // 234 567".
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// The day one year after d (28 February after a 29 February).
Date oneYearLater(Date d) {
    // Only 29 February can fail to exist a year later: 2024-02-29 gives 2025-02-29, which is
    // invalid, so the result is 2025-02-28.
    Date r{d.year + 1, d.month, d.day};
    if (!r.valid()) r.day = 28;
    return r;
}

// 0 = Sunday ... 6 = Saturday.
int weekday(int64_t jdn) {
    // Adding one maps a Julian day number onto 0..6 with 0 for Sunday, the value readingsAndVisits
    // and orders test against.
    return static_cast<int>((jdn + 1) % 7);
}

// Appends records to one table in large batches; memo texts are gathered in
// an image of the memo file kept in memory and written in one go at the end.
class TableWriter {
  public:
    // Records are buffered in batches of about 4 MiB. A 100-byte record gives max(1, 4194304 /
    // 100) = 41943 records per append, and a record longer than 4 MiB still gets a batch of one.
    TableWriter(dbase::Env& env, const std::string& dataDir, const TableSchema& t) : env_(env) {
        dbf_ = dbase::DbfTable::open(env, dbase::joinPath(dataDir, t.fileName),
                                     dbase::Access::ReadWrite);
        len_ = dbf_->recordLength();
        blank_ = dbf_->blankRecord();
        rec_ = blank_;
        batch_ = std::max<size_t>(1, kBatchBytes / len_);
        buffer_.resize(batch_ * len_);
        // For a table with memos, the memo file on disk is copied whole into an in-memory file,
        // and a MemoFile is opened on that copy, so every memo write stays in memory until
        // finish().
        if (t.hasMemo()) {
            memoPath_ = dbase::joinPath(dataDir, t.memoFileName());
            auto f = env.open(memoPath_, dbase::Access::ReadOnly);
            auto& image = memEnv_.bytes(kMemoImage);
            image.resize(f->size());
            f->read(0, image.data(), image.size());
            memo_ = dbase::MemoFile::open(memEnv_, kMemoImage, dbase::Access::ReadWrite,
                                          dbase::MemoFile::Style::DBase4);
        }
    }

    const dbase::DbfTable& dbf() const { return *dbf_; }
    const std::vector<uint8_t>& blank() const { return blank_; }

    // Returns the column of catalogue field f in the opened table, or throws an error naming the
    // field and the file when the table lacks it.
    int field(const cat::Field& f) const {
        int i = dbf_->fieldIndex(f.name);
        if (i < 0)
            throw dbase::Error::invalid("Champ " + std::string(f.name) + " absent de " +
                                        dbf_->path());
        return i;
    }

    void set(const cat::Field& f, const FieldValue& v) { dbf_->encode(rec_, field(f), v); }
    // Whole numbers are encoded through FieldValue as doubles.
    void set(const cat::Field& f, int64_t v) { set(f, FieldValue(static_cast<double>(v))); }
    // An empty text is stored as null rather than as a blank string.
    void set(const cat::Field& f, const std::string& text) {
        set(f, text.empty() ? FieldValue(Null{}) : FieldValue(text));
    }
    void set(const cat::Field& f, const char* text) { set(f, std::string(text)); }
    // The text is converted to the table's codepage and written as a new memo block, and the field
    // then refers to that block. Text the codepage cannot hold throws, and an empty text stores
    // null without writing a block.
    void setMemo(const cat::Field& f, const std::string& utf8) {
        if (utf8.empty()) return set(f, FieldValue(Null{}));
        auto stored = dbase::encodeText(utf8, dbf_->codepage());
        if (!stored) throw dbase::Error::invalid("Texte impossible à enregistrer : " + utf8);
        set(f, FieldValue(dbase::MemoBlock{memo_->write(*stored)}));
    }

    // Stores the record built by set() and starts a blank one.
    void add() {
        // rec_ goes back to the blank record, so fields not set for the next record stay empty
        // instead of keeping this record's values.
        std::memcpy(slot(), rec_.data(), len_);
        rec_ = blank_;
    }
    // Room for one more record, to be filled by the caller.
    uint8_t* slot() {
        // A full buffer is appended first. The slot returned is reused buffer space that may still
        // hold an earlier record's bytes, so a caller of slot() must write all len_ bytes.
        if (pending_ == batch_) flush();
        return buffer_.data() + len_ * pending_++;
    }

    // Writes what is pending and the memo file; returns the row count.
    uint32_t finish() {
        // The MemoFile is released before its image is copied, and the image then overwrites the
        // memo file on disk from offset 0; the count returned comes from the table itself.
        flush();
        if (memo_) {
            memo_.reset();
            const auto& image = memEnv_.bytes(kMemoImage);
            auto f = env_.open(memoPath_, dbase::Access::ReadWrite);
            f->write(0, image.data(), image.size());
        }
        return dbf_->recordCount();
    }

  private:
    static constexpr size_t kBatchBytes = 4 << 20;
    static constexpr const char* kMemoImage = "memo.dbt";

    // Sends all pending records to the table in one appendRecords call; an empty batch writes
    // nothing.
    void flush() {
        if (pending_ == 0) return;
        dbf_->appendRecords(buffer_.data(), static_cast<uint32_t>(pending_));
        pending_ = 0;
    }

    dbase::Env& env_;
    std::unique_ptr<dbase::DbfTable> dbf_;
    size_t len_ = 0;
    std::vector<uint8_t> blank_, rec_, buffer_;
    size_t batch_ = 0, pending_ = 0;
    // memo_ is declared after memEnv_, so memo_ is destroyed first.
    dbase::MemEnv memEnv_;
    std::string memoPath_;
    std::unique_ptr<dbase::MemoFile> memo_;
};

// Writes a whole number into an N field the way the codec does ("%.*f"),
// without going through text formatting: the readings are millions.
void putWhole(uint8_t* rec, const dbase::FieldDesc& f, int64_t v) {
    // to_chars may use only the first 24 bytes, which leaves room in the 48-byte buffer for the
    // decimal point and the zeros after it.
    char buf[48];
    auto res = std::to_chars(buf, buf + 24, v);
    char* p = res.ptr;
    if (f.decimals > 0) {
        *p++ = '.';
        for (int i = 0; i < f.decimals; ++i) *p++ = '0';
    }
    // The text is right-aligned in the field with leading spaces: 153420 in a 10-wide field with
    // one decimal becomes "  153420.0". Text wider than the field throws.
    size_t n = static_cast<size_t>(p - buf);
    if (n > f.length) throw dbase::Error::invalid("Champ " + f.name + " : nombre trop grand");
    std::memset(rec + f.offset, ' ', f.length - n);
    std::memcpy(rec + f.offset + (f.length - n), buf, n);
}

// Holds per-bus state carried from buses() through the readings walk. model is a 0-based index
// into the demo models and is stored as model + 1; km is the current odometer; dailyBase is the
// typical weekday distance; nextVisitKm is the odometer value that triggers the next planned
// visit.
struct Bus {
    int model = 0;
    int64_t km = 0;
    int dailyBase = 0;
    int64_t nextVisitKm = 0;
    std::vector<int64_t> lastDone;  // per operation type: kilometres when last done
};

class Generator {
  public:
    Generator(dbase::Env& env, std::string dataDir, const DemoOptions& o)
        : env_(env), dir_(std::move(dataDir)), opt_(o) {
        // The period is 365 × years days ending today, both ends included: years = 1 gives
        // startJdn_ = today - 364.
        todayJdn_ = o.today.julianDay();
        startJdn_ = todayJdn_ - int64_t(kDaysPerYear) * o.years + 1;
        // Reference table sizes grow with the fleet: 100 buses give 4 + 2 = 6 owners, 6 + 1 = 7
        // suppliers, and one article per kind plus 12.
        owners_ = 4 + o.buses / 40;
        suppliers_ = 6 + o.buses / 60;
        articles_ = count(demo::kArticleKinds) + o.buses / 8;
    }

    DemoSummary run() {
        // The order matters: checklists() fills modelOps_ for visit(), buses() fills bus_ for the
        // later tables, and owners_, suppliers_ and articles_ bound the ids drawn elsewhere. The
        // summary lists every catalogue table, and a table never written reads as 0 through
        // rows_'s operator[].
        localities();
        models();
        operationTypes();
        checklists();
        owners();
        suppliers();
        articles();
        buses();
        readingsAndVisits();
        inspections();
        analyses();
        orders();
        DemoSummary summary;
        for (const auto& t : schema()) summary.emplace_back(t.fileName, rows_[t.cursor]);
        return summary;
    }

  private:
    // Creates a fresh writer for each table, opening its file in the data folder.
    TableWriter writer(const cat::Table& t) { return TableWriter(env_, dir_, tableSchema(t)); }

    void localities() {
        auto w = writer(cat::cpville::table);
        int id = 0;
        for (const auto& l : demo::kLocalities) {
            w.set(cat::cpville::CP_ID, ++id);
            w.set(cat::cpville::CP_NUM, l.code);
            w.set(cat::cpville::CP_LOC, l.name);
            w.add();
        }
        rows_[cat::cpville::table.cursor] = w.finish();
    }

    void models() {
        auto w = writer(cat::typebus::table);
        int id = 0;
        for (const auto& m : demo::kBusModels) {
            w.set(cat::typebus::TYBU_ID, ++id);
            w.set(cat::typebus::TYBU_MOD, m.name);
            w.add();
        }
        rows_[cat::typebus::table.cursor] = w.finish();
    }

    void operationTypes() {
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
    void checklists() {
        Rng rng(opt_.seed, kSReference);
        auto w = writer(cat::busoperation::table);
        modelOps_.resize(size_t(count(demo::kBusModels)));
        for (int m = 0; m < count(demo::kBusModels); ++m) {
            for (int op = 0; op < count(demo::kOperationTypes); ++op) {
                // Core operations are always listed, and && skips the draw for them. Only non-core
                // operations consume randomness here, each kept with probability 0.6; model and
                // operation ids are stored 1-based.
                if (!demo::kOperationTypes[op].core && !rng.chance(0.6)) continue;
                modelOps_[m].push_back(op);
                w.set(cat::busoperation::BOP_TYBUID, m + 1);
                w.set(cat::busoperation::BOP_TYOPID, op + 1);
                w.add();
            }
        }
        rows_[cat::busoperation::table.cursor] = w.finish();
    }

    int locality(Rng& rng) { return rng.index(count(demo::kLocalities)) + 1; }

    // Draws a number from 1 to 250. One in ten gets a suffix, "b" or "/2" with equal odds, as in
    // "17b".
    std::string houseNumber(Rng& rng) {
        std::string n = std::to_string(rng.range(1, 250));
        if (rng.chance(0.1)) n += rng.chance(0.5) ? "b" : "/2";
        return n;
    }

    void owners() {
        Rng rng(opt_.seed, kSOwners);
        auto w = writer(cat::proprietaire::table);
        for (int i = 1; i <= owners_; ++i) {
            w.set(cat::proprietaire::PRO_ID, i);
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

    void suppliers() {
        Rng rng(opt_.seed, kSSuppliers);
        auto w = writer(cat::fournisseur::table);
        for (int i = 1; i <= suppliers_; ++i) {
            w.set(cat::fournisseur::FOUR_ID, i);
            w.set(cat::fournisseur::FOUR_SOC, std::string(rng.pick(demo::kSupplierKinds)) + " " +
                                                  rng.pick(demo::kSurnames) +
                                                  rng.pick(demo::kCompanyForms));
            w.set(cat::fournisseur::FOUR_RUE, rng.pick(demo::kStreets));
            w.set(cat::fournisseur::FOUR_NUM, houseNumber(rng));
            w.set(cat::fournisseur::FOUR_PRE,
                  std::string(rng.pick(demo::kFirstNames)) + " " + rng.pick(demo::kSurnames));
            w.set(cat::fournisseur::FOUR_CP_ID, locality(rng));
            w.add();
        }
        rows_[cat::fournisseur::table.cursor] = w.finish();
    }

    void articles() {
        Rng rng(opt_.seed, kSArticles);
        auto w = writer(cat::article::table);
        for (int i = 1; i <= articles_; ++i) {
            // Article id i has kind (i - 1) modulo the number of kinds, so every kind appears;
            // orders() recovers the kind from the id the same way.
            const auto& kind = demo::kArticleKinds[(i - 1) % count(demo::kArticleKinds)];
            std::string brand = rng.pick(demo::kBrands);
            std::string code;
            // The supplier code is the brand's first three letters in upper case, a dash and six
            // digits, as in "ABC-123456" for a brand starting "Abc".
            for (size_t k = 0; k < 3 && k < brand.size(); ++k)
                code += static_cast<char>(std::toupper(static_cast<unsigned char>(brand[k])));
            code += "-" + std::to_string(rng.range(100000, 999999));
            char ref[16];
            std::snprintf(ref, sizeof ref, "REF-%05d", i);
            // The kind's price varies by up to 20% either way and is rounded to cents.
            double price = std::round(kind.price * (0.8 + 0.4 * rng.real()) * 100) / 100;
            w.set(cat::article::ART_ID, i);
            w.set(cat::article::ART_NUMFOU, code);
            w.set(cat::article::ART_REF, ref);
            w.set(cat::article::ART_DES, std::string(kind.label) + " " + brand);
            w.set(cat::article::ART_PXUNI, FieldValue(price));
            w.set(cat::article::ART_FOURID, rng.range(1, suppliers_));
            w.set(cat::article::ART_LIB, kind.label);
            w.add();
        }
        rows_[cat::article::table.cursor] = w.finish();
    }

    void buses() {
        Rng rng(opt_.seed, kSBuses);
        auto w = writer(cat::bus::table);
        // There are 26^3 × 1000 = 17,576,000 plates: three letters and three digits.
        const int64_t plates = 26LL * 26 * 26 * 1000;
        const int64_t plateBase = rng.range(0, plates - 1);
        bus_.resize(static_cast<size_t>(opt_.buses));
        for (int i = 1; i <= opt_.buses; ++i) {
            Bus& b = bus_[size_t(i - 1)];
            b.model = rng.index(count(demo::kBusModels));
            int64_t commissioned = startJdn_ - rng.range(30, 3650);
            Date dtmes = Date::fromJulianDay(commissioned);
            // Plates are unique: i -> i * 7919 is one-to-one modulo 26^3 * 1000.
            int64_t p = (plateBase + int64_t(i) * 7919) % plates;
            // p = 1234567 gives letters 1234, hence B (1234 / 676 = 1), V (47 mod 26 = 21) and M
            // (1234 mod 26 = 12), and digits 567. The leading digit is 1 for a bus commissioned
            // before 2021, otherwise 2.
            int64_t letters = p / 1000;
            char plate[16];
            std::snprintf(plate, sizeof plate, "%c-%c%c%c-%03d", dtmes.year < 2021 ? '1' : '2',
                          char('A' + letters / 676), char('A' + letters / 26 % 26),
                          char('A' + letters % 26), int(p % 1000));
            char chassis[24];
            // The ten-digit number is built as range(0, 2e9) × 4 + range(0, 3), reaching
            // 8,000,000,003, because a single range call must keep its span below 2^32.
            std::snprintf(chassis, sizeof chassis, "%s%c%c%010lld",
                          demo::kBusModels[b.model].chassisPrefix, char('A' + rng.index(26)),
                          char('A' + rng.index(26)),
                          static_cast<long long>(rng.range(0, 2000000000) * 4 + rng.range(0, 3)));
            w.set(cat::bus::BUS_ID, i);
            w.set(cat::bus::BUS_NUMPL, plate);
            w.set(cat::bus::BUS_DTMES, FieldValue(dtmes));
            w.set(cat::bus::BUS_NUMCHA, chassis);
            w.set(cat::bus::BUS_NUMID, "FL-" + std::to_string(10000 + i));
            w.set(cat::bus::BUS_TYBUID, b.model + 1);
            w.set(cat::bus::BUS_PRO_ID, rng.range(1, owners_));
            w.add();

            b.dailyBase = static_cast<int>(rng.range(140, 260));
            // The odometer at the start of the period assumes 80% of dailyBase for each day in
            // service: 1000 days at 200 km gives 160,000 km plus up to 500.
            b.km = (startJdn_ - commissioned) * b.dailyBase * 4 / 5 + rng.range(0, 500);
            b.nextVisitKm = b.km + rng.range(1000, 15000);
            b.lastDone.assign(size_t(count(demo::kOperationTypes)), 0);
            // Each operation was last done somewhere within one interval before the current
            // reading, never below 0, so the first planned visits find operations at different
            // stages.
            for (int op = 0; op < count(demo::kOperationTypes); ++op)
                b.lastDone[size_t(op)] =
                    std::max<int64_t>(0, b.km - rng.range(0, demo::kOperationTypes[op].kilometres));
        }
        rows_[cat::bus::table.cursor] = w.finish();
    }

    // One reading per bus and day, day after day; the maintenance visits come
    // out of the same walk, so that their kilometres are the odometer's.
    void readingsAndVisits() {
        Rng rng(opt_.seed, kSReadings);
        Rng vrng(opt_.seed, kSVisits);
        auto km = writer(cat::km::table);
        auto visits = writer(cat::entretien::table);
        auto ops = writer(cat::operation::table);
        // Readings bypass TableWriter::set. Each row is a per-bus template copied into a slot, and
        // then the date and kilometres are written straight into their byte ranges.
        const auto& fields = km.dbf().fields();
        const dbase::FieldDesc& fKm = fields[size_t(km.field(cat::km::KM_KM))];
        const dbase::FieldDesc& fDate = fields[size_t(km.field(cat::km::KM_DATE))];
        const size_t len = km.dbf().recordLength();
        // One template record per bus, its identifier already in place.
        std::vector<uint8_t> templates(len * bus_.size());
        std::vector<uint8_t> rec = km.blank();
        const int busField = km.field(cat::km::KM_BUS_ID);
        for (size_t b = 0; b < bus_.size(); ++b) {
            km.dbf().encode(rec, busField, FieldValue(double(b + 1)));
            std::memcpy(templates.data() + b * len, rec.data(), len);
        }

        for (int64_t jdn = startJdn_; jdn <= todayJdn_; ++jdn) {
            // The first 8 characters of this text are copied into the date field's bytes.
            const std::string date = Date::fromJulianDay(jdn).toDbf();
            const int dow = weekday(jdn);
            for (size_t b = 0; b < bus_.size(); ++b) {
                Bus& bus = bus_[b];
                // Sundays add 15-90 km, Saturdays 60-180, and other days 80% to 125% of dailyBase
                // (160-250 for 200). The odometer advances even on days that get no row.
                if (dow == 0)
                    bus.km += rng.range(15, 90);
                else if (dow == 6)
                    bus.km += rng.range(60, 180);
                else
                    bus.km += rng.range(bus.dailyBase * 4 / 5, bus.dailyBase * 5 / 4);
                // A u below 0.002 gives no row; from 0.002 to 0.006 it gives a row whose
                // kilometres stay blank from the template; otherwise it gives a full row.
                const double u = rng.real();
                if (u >= 0.002) {  // a few days have no row at all
                    uint8_t* r = km.slot();
                    std::memcpy(r, templates.data() + b * len, len);
                    std::memcpy(r + fDate.offset, date.data(), 8);
                    if (u >= 0.006)  // and a few have a row without kilometres
                        putWhole(r, fKm, bus.km);
                }
                // There are no visits on Sundays. A planned visit comes once the odometer reaches
                // nextVisitKm, otherwise a breakdown occurs with probability 0.0015. Visits draw
                // from vrng, so they never shift the readings' draws.
                if (dow == 0) continue;
                if (bus.km >= bus.nextVisitKm)
                    visit(visits, ops, vrng, jdn, b, true);
                else if (vrng.chance(0.0015))
                    visit(visits, ops, vrng, jdn, b, false);
            }
        }
        // The three tables are finished only after the whole walk, because they fill together.
        rows_[cat::km::table.cursor] = km.finish();
        rows_[cat::entretien::table.cursor] = visits.finish();
        rows_[cat::operation::table.cursor] = ops.finish();
    }

    // A planned visit does the 1-4 operations most due by their interval; a
    // breakdown brings the bus in for one or two checks.
    void visit(TableWriter& visits, TableWriter& ops, Rng& rng, int64_t jdn, size_t b,
               bool planned) {
        Bus& bus = bus_[b];
        const auto& applicable = modelOps_[size_t(bus.model)];
        std::vector<int> chosen;
        if (planned) {
            // For a planned visit, each applicable operation is ranked by the distance since it
            // was last done divided by its interval, and the stable sort keeps catalogue order for
            // equal ratios. Up to 1-4 operations are taken among those at 0.9 or more, always
            // including the most due one: ratios 1.3, 0.95 and 0.5 with a limit of 4 give the
            // first two.
            std::vector<std::pair<double, int>> due;
            for (int op : applicable) {
                double ratio = double(bus.km - bus.lastDone[size_t(op)]) /
                               demo::kOperationTypes[op].kilometres;
                due.emplace_back(ratio, op);
            }
            std::stable_sort(due.begin(), due.end(),
                             [](const auto& a, const auto& c) { return a.first > c.first; });
            const size_t limit = size_t(rng.range(1, 4));
            for (const auto& [ratio, op] : due)
                if (chosen.size() < limit && (ratio >= 0.9 || chosen.empty())) chosen.push_back(op);
            // The next planned visit comes 12,000-17,000 km later, whichever operations were done.
            bus.nextVisitKm = bus.km + rng.range(12000, 17000);
        } else {
            // For a breakdown, one or two distinct operations whose label starts with "Contrôle"
            // are drawn, redrawing on duplicates; the size check ends the loop when fewer exist.
            // Without any such operation, the model's first applicable operation is used.
            std::vector<int> checks;
            for (int op : applicable)
                if (std::string_view(demo::kOperationTypes[op].label).rfind("Contrôle", 0) == 0)
                    checks.push_back(op);
            const size_t n = size_t(rng.range(1, 2));
            while (chosen.size() < n && chosen.size() < checks.size()) {
                int op = checks[size_t(rng.index(int(checks.size())))];
                if (std::find(chosen.begin(), chosen.end(), op) == chosen.end())
                    chosen.push_back(op);
            }
            if (chosen.empty()) chosen.push_back(applicable.front());
        }

        // Visit ids follow the walk, so they rise with the date and then with the bus.
        const int64_t id = ++visitCount_;
        std::string text;
        // About 7% of visits have no text and store a null memo. Lines are joined with CR LF, and
        // about 4% of visits add a workshop report of 12-40 numbered lines.
        if (!rng.chance(0.07)) {
            text = planned ? "Entretien périodique à " + thousands(bus.km) + " km."
                           : std::string(rng.pick(demo::kBreakdowns));
            for (int op : chosen)
                text += std::string("\r\n- ") + demo::kOperationTypes[op].label + " : " +
                        (rng.chance(0.7) ? "fait." : "pièce remplacée.");
            if (rng.chance(0.5)) text += std::string("\r\n") + rng.pick(demo::kVisitRemarks);
            if (rng.chance(0.04)) {
                text += "\r\n\r\nRapport détaillé de l'atelier :";
                const int lines = int(rng.range(12, 40));
                for (int k = 0; k < lines; ++k)
                    text += std::string("\r\n") + std::to_string(k + 1) + ". " +
                            rng.pick(demo::kVisitRemarks);
            }
        }
        visits.set(cat::entretien::ENT_ID, id);
        visits.setMemo(cat::entretien::ENT_COM, text);
        visits.set(cat::entretien::ENT_KMREEL, bus.km);
        visits.set(cat::entretien::ENT_DATE, FieldValue(Date::fromJulianDay(jdn)));
        visits.set(cat::entretien::ENT_BUS_ID, int64_t(b + 1));
        visits.add();

        // Each operation done resets its lastDone to the current odometer, so its ratio starts
        // again from zero.
        for (int op : chosen) {
            bus.lastDone[size_t(op)] = bus.km;
            ops.set(cat::operation::OP_ENT_ID, id);
            ops.set(cat::operation::OP_TYOP_ID, op + 1);
            ops.set(cat::operation::OP_COM, rng.pick(demo::kOperationComments));
            ops.add();
        }
    }

    // Events of a bus on a day, identified in the order of their dates.
    struct Event {
        // Events are ordered by day, then bus, ignoring kind; sorting before numbering gives ids
        // in date order.
        int64_t jdn;
        size_t bus;
        int kind;
        bool operator<(const Event& o) const { return std::tie(jdn, bus) < std::tie(o.jdn, o.bus); }
    };

    // One technical inspection per bus and year, valid for a year.
    void inspections() {
        Rng rng(opt_.seed, kSInspections);
        std::vector<Event> events;
        for (size_t b = 0; b < bus_.size(); ++b) {
            // Each bus keeps roughly the same day of the year, moved by up to 10 days and clamped
            // to 0-364, so its inspections stay about a year apart.
            const int64_t offset = rng.range(0, kDaysPerYear - 1);
            for (int y = 0; y < opt_.years; ++y) {
                int64_t day = std::clamp<int64_t>(offset + rng.range(-10, 10), 0, kDaysPerYear - 1);
                // The result is 85% Favorable, 10% Remarques and 5% Refusé, indexing kResults.
                double u = rng.real();
                events.push_back({startJdn_ + int64_t(y) * kDaysPerYear + day, b,
                                  u < 0.85   ? 0
                                  : u < 0.95 ? 1
                                             : 2});
            }
        }
        std::sort(events.begin(), events.end());
        static constexpr const char* kResults[] = {"Favorable", "Remarques", "Refusé"};
        auto w = writer(cat::controle::table);
        int64_t id = 0;
        for (const auto& e : events) {
            Date d = Date::fromJulianDay(e.jdn);
            w.set(cat::controle::CONT_ID, ++id);
            w.set(cat::controle::CONT_DTRE, FieldValue(d));
            // The inspection is valid until the same day a year later, as computed by
            // oneYearLater.
            w.set(cat::controle::CONT_DTLI, FieldValue(oneYearLater(d)));
            w.set(cat::controle::CONT_RESU, kResults[e.kind]);
            w.set(cat::controle::CONT_BUSID, int64_t(e.bus + 1));
            w.add();
        }
        rows_[cat::controle::table.cursor] = w.finish();
    }

    // Oil analyses sent to a laboratory, about one per bus and year; the
    // most recent ones await their result.
    void analyses() {
        Rng rng(opt_.seed, kSAnalyses);
        std::vector<Event> events;
        // Draws 0, 1 or 2 analyses per bus and year, one on average, each on a random day.
        for (size_t b = 0; b < bus_.size(); ++b)
            for (int y = 0; y < opt_.years; ++y)
                for (int64_t n = rng.range(0, 2); n > 0; --n)
                    events.push_back(
                        {startJdn_ + int64_t(y) * kDaysPerYear + rng.range(0, kDaysPerYear - 1), b,
                         0});
        std::sort(events.begin(), events.end());
        auto w = writer(cat::analyse::table);
        int64_t id = 0;
        for (const auto& e : events) {
            // The result comes back 4-15 days after sending. When that day is after today, the
            // return date and result stay empty.
            const int64_t back = e.jdn + rng.range(4, 15);
            w.set(cat::analyse::ANA_ID, ++id);
            w.set(cat::analyse::ANA_DATEEN, FieldValue(Date::fromJulianDay(e.jdn)));
            if (back <= todayJdn_) {
                w.set(cat::analyse::ANA_DATERE, FieldValue(Date::fromJulianDay(back)));
                w.set(cat::analyse::ANA_RESULT, rng.pick(demo::kAnalysisResults));
            }
            w.set(cat::analyse::ANA_BUS_ID, int64_t(e.bus + 1));
            w.add();
        }
        rows_[cat::analyse::table.cursor] = w.finish();
    }

    // Purchase orders spread over the period, numbered per year (year times a
    // million plus their rank in the year), with one to
    // five lines each; the recent ones are not all delivered yet.
    void orders() {
        Rng rng(opt_.seed, kSOrders);
        // There are max(4, buses) × years orders, so even a fleet of 0 buses gets 4 a year.
        const int64_t n = int64_t(std::max(4, opt_.buses)) * opt_.years;
        std::vector<int64_t> days;
        days.reserve(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            int64_t d = rng.range(startJdn_, todayJdn_);
            // A Sunday moves to Monday, or to the Friday before it when Monday would be after
            // today.
            if (weekday(d) == 0) d += d + 1 <= todayJdn_ ? 1 : -2;
            days.push_back(d);
        }
        std::sort(days.begin(), days.end());
        auto headers = writer(cat::header::table);
        auto lines = writer(cat::detailcommande::table);
        int64_t lineId = 0;
        int year = 0, seq = 0;
        for (size_t i = 0; i < days.size(); ++i) {
            Date d = Date::fromJulianDay(days[i]);
            // The days are sorted, so seq restarts at 1 with each new year: the third order of
            // 2024 is numbered 2024 × 1,000,000 + 3 = 2024000003.
            seq = d.year == year ? seq + 1 : 1;
            year = d.year;
            // Orders older than 21 days are delivered 97% of the time, recent ones 30%.
            const bool delivered = days[i] < todayJdn_ - 21 ? rng.chance(0.97) : rng.chance(0.3);
            std::string remarks;
            if (rng.chance(0.6)) {
                remarks = rng.pick(demo::kOrderRemarks);
                if (rng.chance(0.3)) remarks += std::string("\r\n") + rng.pick(demo::kOrderRemarks);
            }
            const int64_t delivery = rng.range(1, owners_);
            headers.set(cat::header::HEA_ID, int64_t(i + 1));
            headers.set(cat::header::HEA_NUM, int64_t(year) * 1000000 + seq);
            headers.set(cat::header::HEA_DATE, FieldValue(d));
            headers.setMemo(cat::header::HEA_REM, remarks);
            headers.set(cat::header::HEA_COM,
                        rng.chance(0.8) ? rng.pick(demo::kOrderComments) : "");
            headers.set(cat::header::HEA_LIV, FieldValue(delivered));
            headers.set(cat::header::HEA_PROIDL, delivery);
            // The second owner field repeats the first 80% of the time, otherwise it names any
            // owner.
            headers.set(cat::header::HEA_PROIDF,
                        rng.chance(0.8) ? delivery : rng.range(1, owners_));
            headers.add();

            for (int64_t k = rng.range(1, 5); k > 0; --k) {
                const int64_t article = rng.range(1, articles_);
                // The kind comes from the article id as in articles(). Fractional kinds take
                // 5.0-60.0 in steps of 0.5, and others take 1-8.
                const auto& kind = demo::kArticleKinds[(article - 1) % count(demo::kArticleKinds)];
                lines.set(cat::detailcommande::DET_ID, ++lineId);
                lines.set(cat::detailcommande::DET_QTT, kind.fractional
                                                            ? FieldValue(rng.range(10, 120) / 2.0)
                                                            : FieldValue(double(rng.range(1, 8))));
                // A line counts as delivered when its order is, and otherwise 40% of the time.
                lines.set(cat::detailcommande::DET_LIV, FieldValue(delivered || rng.chance(0.4)));
                // The bus_.empty() test stops lines from naming a bus when the fleet has none;
                // otherwise 80% of lines name one.
                if (!bus_.empty() && rng.chance(0.8))
                    lines.set(cat::detailcommande::DET_BUS_ID, rng.range(1, int64_t(bus_.size())));
                lines.set(cat::detailcommande::DET_HEA_ID, int64_t(i + 1));
                lines.set(cat::detailcommande::DET_ART_ID, article);
                lines.add();
            }
        }
        rows_[cat::header::table.cursor] = headers.finish();
        rows_[cat::detailcommande::table.cursor] = lines.finish();
    }

    dbase::Env& env_;
    std::string dir_;
    // Because opt_ is a reference, the options must outlive the Generator, as in createDemo where
    // both live within one call.
    const DemoOptions& opt_;
    int64_t startJdn_ = 0, todayJdn_ = 0;
    int owners_ = 0, suppliers_ = 0, articles_ = 0;
    std::vector<std::vector<int>> modelOps_;
    std::vector<Bus> bus_;
    int64_t visitCount_ = 0;
    // Holds the row count of each table, keyed by the table's cursor, which is how run() reads
    // them.
    std::map<std::string, uint32_t> rows_;
};

// Removes each file of the data set, ignoring files that are absent or cannot be removed, and then
// removes the folder itself only on a real file system. std::filesystem::remove deletes only an
// empty directory, and its error is ignored.
void removeSet(dbase::Env& env, const std::string& dataDir) {
    for (const auto& f : dataSetFiles()) {
        try {
            env.remove(dbase::joinPath(dataDir, f));
        } catch (...) {
        }
    }
    if (dynamic_cast<dbase::MemEnv*>(&env) == nullptr) {
        std::error_code ec;
        std::filesystem::remove(dataDir, ec);
    }
}

}  // namespace

std::string checkDemoOptions(const DemoOptions& o) {
    // 0 buses is allowed and years must be 1-100. The reading bound is computed in 64 bits:
    // 100,000 buses × 3 years × 365 = 109,500,000, which exceeds 100,000,000.
    if (o.buses < 0 || o.buses > kMaxBuses)
        return "le nombre de bus doit être compris entre 0 et " + std::to_string(kMaxBuses);
    if (o.years < 1 || o.years > kMaxYears)
        return "le nombre d'années doit être compris entre 1 et " + std::to_string(kMaxYears);
    if (int64_t(o.buses) * o.years * kDaysPerYear > kMaxReadings)
        return "trop de relevés kilométriques (" + std::to_string(kMaxReadings) +
               " au plus, soit bus × années × 365)";
    // today must be a valid date in 2001 or later, that is 1900 + 100 + 1.
    if (!o.today.valid() || o.today.year < 1900 + kMaxYears + 1) return "date du jour invalide";
    return "";
}

DemoSummary createDemo(dbase::Env& env, const std::string& dataDir, const DemoOptions& options) {
    std::string why = checkDemoOptions(options);
    if (!why.empty()) throw dbase::Error::invalid("Flotte de démonstration : " + why);
    // Indexes are left out while records are appended and are built once at the end.
    createTablesWithoutIndexes(env, dataDir);
    try {
        DemoSummary summary = Generator(env, dataDir, options).run();
        buildIndexes(env, dataDir);
        return summary;
    } catch (...) {
        removeSet(env, dataDir);
        throw;
    }
}

}  // namespace corvanel
