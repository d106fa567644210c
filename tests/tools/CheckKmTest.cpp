// corvanel-data check-km on a small data set: which readings it lists, in
// which order and form, and its exit codes.
#include <gtest/gtest.h>

#include <QProcess>
#include <tuple>

#include "database/DataFixture.h"

namespace corvanel::test {
namespace {

class CheckKmCommand : public DataFixture {
  protected:
    // Runs the tool as the C locale user does (it then reads and writes as
    // in French, Belgium): exit code, stdout, stderr.
    static std::tuple<int, QString, QString> run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        env.remove("LANG");
        env.remove("LANGUAGE");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVANEL_BINARY_DIR "/tools/corvanel-data"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    void fill() {
        openAll();
        Tdata& d = data();
        addRow(d.Tbus, {{"BUS_NUMPL", "1-AAA-001"}});
        addRow(d.Tbus, {{"BUS_NUMPL", "2-BB,002"}});  // a comma, quoted in CSV
        addRow(d.Tbus, {{"BUS_NUMPL", "3-CCC-003"}});
        const struct {
            int bus;
            QDate day;
            QVariant km;
        } readings[] = {
            // Bus 1: a slip on the 3rd (one digit too few), mended on the 4th
            // but then more than 2000 km a day above the 3rd's value.
            {1, QDate(2026, 11, 1), 245000},
            {1, QDate(2026, 11, 2), 245300},
            {1, QDate(2026, 11, 3), 24560},
            {1, QDate(2026, 11, 4), 245900},
            // Bus 2: a day without kilometres, then 4500 km in three days
            // (fine), then one digit too many.
            {2, QDate(2026, 11, 1), 10000},
            {2, QDate(2026, 11, 2), QVariant()},
            {2, QDate(2026, 11, 4), 14500},
            {2, QDate(2026, 11, 5), 145100.5},
            // Bus 3: lower on the 3rd; a bus 4 that is not in the fleet, lower.
            {3, QDate(2026, 11, 2), 5000},
            {3, QDate(2026, 11, 3), 4999},
            {4, QDate(2026, 10, 30), 800},
            {4, QDate(2026, 11, 3), 700},
        };
        for (const auto& r : readings)
            addRow(d.Tkm, {{"KM_BUS_ID", r.bus}, {"KM_DATE", r.day}, {"KM_KM", r.km}});
        data_.reset();  // stored and closed
    }
};

TEST_F(CheckKmCommand, ListsTheDoubtfulReadingsByDayThenBus) {
    fill();
    const QString dir = tmp_.path();
    const QStringList all = {"1\t1-AAA-001\t3/11/2026\t24560\t245300\t2/11/2026",
                             "3\t3-CCC-003\t3/11/2026\t4999\t5000\t2/11/2026",
                             "4\t\t3/11/2026\t700\t800\t30/10/2026",
                             "1\t1-AAA-001\t4/11/2026\t245900\t24560\t3/11/2026",
                             "2\t2-BB,002\t5/11/2026\t145100,5\t14500\t4/11/2026"};
    auto [code, out, err] = run({"check-km", dir});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, all.join('\n') + '\n');

    // From a day on, given as the tool writes days or in ISO form.
    for (const QString& since : {QString("4/11/2026"), QString("2026-11-04")}) {
        std::tie(code, out, err) = run({"check-km", dir, "--since", since});
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_EQ(out, all.mid(3).join('\n') + '\n') << since.toStdString();
    }
    std::tie(code, out, err) = run({"check-km", "--csv", "--since=2026-11-05", dir});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(out,
              "Identifiant Bus,Plaque,Date,Kilomètres,Kilomètres précédents,Date précédente\r\n"
              "2,\"2-BB,002\",5/11/2026,\"145100,5\",14500,4/11/2026\r\n");
    // Nothing to review: no line, still a success.
    std::tie(code, out, err) = run({"check-km", dir, "--since", "2026-11-06"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");
    std::tie(code, out, err) = run({"check-km", dir, "--since", "2026-11-06", "--csv"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.count("\r\n"), 1);
}

TEST_F(CheckKmCommand, WrongCommandLinesAndMissingDataAreRefused) {
    fill();
    const QString dir = tmp_.path();
    const std::pair<QStringList, int> cases[] = {
        {{"check-km"}, 2},
        {{"check-km", dir, "--since"}, 2},
        {{"check-km", dir, "--since", "31/02/2026"}, 2},
        {{"check-km", dir, "--since", "2026-11-01", "--since", "2026-11-02"}, 2},
        {{"check-km", dir, "--bogus"}, 2},
        {{"check-km", dir, dir}, 2},
        {{"check-km", dir + "/nowhere"}, 1},
    };
    for (const auto& [args, expected] : cases) {
        auto [code, out, err] = run(args);
        EXPECT_EQ(code, expected) << args.join(' ').toStdString();
        EXPECT_EQ(out, "") << args.join(' ').toStdString();
        EXPECT_TRUE(err.startsWith("corvanel-data : ")) << err.toStdString();
    }
}

}  // namespace
}  // namespace corvanel::test
