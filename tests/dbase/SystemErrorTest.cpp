// The failures of system calls as the user reads them: in French, whatever
// the error number, never the system's own (English) text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "database/dbase/Error.h"
#include "database/dbase/File.h"

using namespace dbase;

namespace {

// Known codes get fixed French texts. A number with no text of its own, such as 9999, gets the
// generic form with the number.
TEST(SystemError, EveryErrorNumberIsDescribedInFrench) {
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{ENOSPC, "disque plein"}, Case{EDQUOT, "quota disque dépassé"},
                          Case{EROFS, "support en lecture seule"}, Case{EACCES, "accès refusé"},
                          Case{ENOENT, "fichier ou dossier introuvable"},
                          Case{EIO, "erreur d'entrée-sortie (disque ou support défaillant)"},
                          Case{9999, "erreur système n° 9999"}}) {
        EXPECT_EQ(systemMessage(c.code), c.text) << c.code;
        // Error::io keeps the number and builds its message as the path, a colon and the French
        // text.
        const Error e = Error::io("data/t_km.DBF", c.code);
        EXPECT_EQ(e.kind(), Error::Kind::Io);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(std::string(e.what()),
                  std::string("Erreur d'accès au fichier data/t_km.DBF : ") + c.text);
    }
    // Whatever the number, the system's text never shows as it stands.
    for (int code = 1; code < 134; ++code)
        EXPECT_NE(systemMessage(code), std::strerror(code)) << code;
}

TEST(SystemError, FailingCallsOfTheRealFileSystemSayWhyInFrench) {
    // The process id in the name keeps parallel runs from sharing a folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvanel-syserr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "t.DBF").string();
    // The file now exists, so the second create below must fail with EEXIST.
    Env::posix().create(file);
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    };
    const Case cases[] = {
        {"open a missing file",
         [&] { Env::posix().open((dir / "x.DBF").string(), Access::ReadOnly); }, ENOENT},
        {"create an existing file", [&] { Env::posix().create(file); }, EEXIST},
        {"rename a missing file", [&] { Env::posix().rename((dir / "x.DBF").string(), file); },
         ENOENT},
        {"lock in a missing folder",
         [&] { Env::posix().lock((dir / "none" / "l").string(), true, nullptr); }, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // A call that returns without throwing is itself a failure.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
            // The message must hold the French text and must not hold the system's strerror text.
            EXPECT_NE(std::string(e.what()).find(systemMessage(c.code)), std::string::npos)
                << e.what();
            EXPECT_EQ(std::string(e.what()).find(std::strerror(c.code)), std::string::npos)
                << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
