// main() of the test programs that need a QApplication (widgets, event loops).
//
// What the program remembers for its user (QSettings: window places, column
// widths) goes to a temporary folder of the test program, emptied before
// each test, so that no test reads what another left, nor the settings of
// the user running the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {

class ForgetSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QSettings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel")).clear();
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::Belgium));
    QTemporaryDir settings;
    if (!settings.isValid()) return 2;
    // The program's QSettings(organisation, application) are of the native
    // format, which on Linux is a file under $XDG_CONFIG_HOME: both that and
    // the formats' paths point to the temporary folder, and a test program
    // whose settings would still land elsewhere (in the user's, where test
    // programs running side by side would read each other's) stops at once.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    const QString file =
        QSettings(QStringLiteral("Corvanel"), QStringLiteral("Corvanel")).fileName();
    if (!file.startsWith(settings.path() + QLatin1Char('/'))) {
        fprintf(stderr, "settings outside the test's folder: %s\n", qPrintable(file));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings);
    return RUN_ALL_TESTS();
}
