// A data module over a fresh, empty data set in a temporary directory, with
// boxes answered by script, a pinned locale (French, Belgium) and a pinned
// "today" for two-digit years.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/Udata.h"
#include "database/catalogue/DataSet.h"
#include "support/ScriptedBoxes.h"
#include "support/StoredRows.h"

namespace corvanel::test {

// The message of the DataError fn throws; fails the test when it throws none.
inline QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DataError& e) {
        return e.message();
    }
    ADD_FAILURE() << "no DataError was thrown";
    return {};
}

class DataFixture : public ::testing::Test {
  protected:
    DataFixture() : conv_(QLocale(QLocale::French, QLocale::Belgium), QDate(2026, 6, 15)) {}

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        dataDir_ = tmp_.path().toStdString() + "/data";
        createTables(dbase::Env::posix(), dataDir_);
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), dataDir_, boxes_, conv_);
    }

    // Opens the sixteen tables in the order the main window opens them.
    void openAll() {
        for (const char* name :
             {"Tanalyse", "Tarticle", "Tbus", "Tbusoperation", "Tcontrole", "Tcpville",
              "Tdetailcommande", "Tentretien", "Tfournisseur", "Theader", "Tkm", "Toperation",
              "Tproprietaire", "Ttypebus", "Ttypeop", "Ttempo"})
            data_->findTable(QString::fromLatin1(name))->open();
    }

    // The texts of a field down the visible rows (pending row included).
    static QStringList column(const TTable& t, const char* field) {
        QStringList out;
        const TField& f = t.fieldByName(QString::fromLatin1(field));
        for (int r = 0; r < t.rowCount(); ++r) out << f.textAt(r);
        return out;
    }

    // Reopens the data module over the same files: what is stored on disk.
    void reopen() {
        data_.reset();
        data_ = std::make_unique<Tdata>(dbase::Env::posix(), dataDir_, boxes_, conv_);
        openAll();
    }

    Tdata& data() { return *data_; }
    TField& f(const char* name) { return data_->field(QString::fromLatin1(name)); }

    QTemporaryDir tmp_;
    std::string dataDir_;
    ScriptedBoxes boxes_;
    Conversions conv_;
    std::unique_ptr<Tdata> data_;
};

}  // namespace corvanel::test
