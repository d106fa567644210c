// One program per data folder: the folder's lock against another process,
// the data tool's commands under it, and check reading every memo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "IndexTestUtil.h"
#include "database/catalogue/Schema.h"
#include "database/dbase/DbfTable.h"
#include "database/dbase/FolderLock.h"
#include "support/LockHolder.h"

using namespace dbase;
using namespace indextest;

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

Outcome tool(const std::string& args, const TempDir& dir) {
    const std::string log = dir.file("command.log");
    const std::string cmd =
        "'" + std::string(CORVANEL_BINARY_DIR) + "/tools/corvanel-data' " + args;
    int status = std::system((cmd + " > '" + log + "' 2>&1").c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream ss;
    ss << std::ifstream(log).rdbuf();
    r.out = ss.str();
    return r;
}

using Holder = corvanel::test::LockHolder;

std::string refusal(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(FolderLock, OneWriterPerFolderAndADeadHolderNeverBlocks) {
    TempDir dir;
    ASSERT_EQ(tool("demo '" + dir.path() + "' --buses 6 --years 1", dir).code, 0);
    const std::string data = dir.file("data");
    using Mode = FolderLock::Mode;
    {
        Holder program(data, Mode::Exclusive);
        ASSERT_TRUE(program.holding());
        const std::string who = "déjà utilisées par le processus " + std::to_string(program.pid());
        for (Mode m : {Mode::Exclusive, Mode::Shared}) {
            std::string why = refusal([&] { FolderLock::acquire(Env::posix(), data, m); });
            EXPECT_NE(why.find("Les données du dossier " + data), std::string::npos) << why;
            EXPECT_NE(why.find(who), std::string::npos) << why;
        }
        // The commands that read and those that write stop, saying why,
        // and touch nothing.
        for (const char* command : {"check", "reindex", "overview"}) {
            SCOPED_TRACE(command);
            Outcome o = tool(std::string(command) + " '" + dir.path() + "'", dir);
            EXPECT_EQ(o.code, 1) << o.out;
            EXPECT_NE(o.out.find(who), std::string::npos) << o.out;
        }
        program.kill();  // killed: the kernel drops its lock
        EXPECT_NO_THROW(FolderLock::acquire(Env::posix(), data, Mode::Exclusive));
        EXPECT_EQ(tool("check '" + dir.path() + "'", dir).code, 0);
    }
    {
        // Readers share the folder; a writer waits for none of them but is
        // refused while one reads.
        Holder reader(data, Mode::Shared);
        ASSERT_TRUE(reader.holding());
        EXPECT_NO_THROW(FolderLock::acquire(Env::posix(), data, Mode::Shared));
        Outcome check = tool("check '" + dir.path() + "'", dir);
        EXPECT_EQ(check.code, 0) << check.out;
        EXPECT_EQ(tool("reindex '" + dir.path() + "'", dir).code, 1);
        EXPECT_NE(refusal([&] { FolderLock::acquire(Env::posix(), data, Mode::Exclusive); }), "");
    }
}

TEST(Tool, CheckReadsEveryMemoARecordPointsAt) {
    struct Damage {
        const char* what;
        uint64_t offset;  // in the memo file; past the header: the first memo's block
        uint8_t byte;
    };
    // A block size below 32 in the header; the first memo's block marker.
    for (const Damage& d : {Damage{"header", 20, 8}, Damage{"block", 0, 0x00}}) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        ASSERT_EQ(tool("demo '" + dir.path() + "' --buses 6 --years 1", dir).code, 0);
        const std::string dbf = dir.file("data") + "/t_entretien.DBF";
        const std::string dbt = dir.file("data") + "/t_entretien.DBT";
        uint64_t at = d.offset;
        if (std::string(d.what) == "block") {
            auto t = DbfTable::open(Env::posix(), dbf, Access::ReadOnly);
            const int field = t->fieldIndex("ENT_COM");
            uint32_t block = 0;
            for (uint32_t r = 1; r <= t->recordCount() && !block; ++r) {
                const FieldValue v = t->get(r, field);
                if (const auto* b = std::get_if<MemoBlock>(&v)) block = b->block;
            }
            ASSERT_NE(block, 0u) << "the demo fleet has no visit comment";
            at = uint64_t(block) * 512;
        }
        ASSERT_EQ(tool("check '" + dir.path() + "'", dir).code, 0);
        {
            std::fstream f(dbt, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(at));
            f.put(char(d.byte));
            f.put(char(0));
        }
        Outcome c = tool("check '" + dir.path() + "'", dir);
        EXPECT_EQ(c.code, 1) << c.out;
        EXPECT_NE(c.out.find("t_entretien.DBF : ERREUR"), std::string::npos) << c.out;
        EXPECT_NE(c.out.find("t_entretien.DBT"), std::string::npos) << c.out;
    }
}

// A full disk: the lock file cannot be made. With a lock file already
// there, the program takes the lock as usual; without one, no process can
// hold the folder, and the program's lock holds nothing but says, in French,
// that nothing can be stored; a command that writes is refused in French,
// one that reads goes on.
TEST(FolderLock, AFullDiskWithoutLockFileLeavesTheFolderToRead) {
    using Mode = FolderLock::Mode;
    // Appended rather than concatenated: GCC 12 warns falsely of array
    // bounds on the concatenation of a literal with a constant name.
    std::string lockFile = "data/";
    lockFile += kLockName;
    const std::string full =
        "Le disque du dossier de données data est plein : rien ne peut être enregistré tant que "
        "de la place n'a pas été libérée";
    struct Case {
        const char* what;
        bool lockFileThere;
        bool noRoom;
        std::string readOnlyReason;  // of the program's lock
        std::string writerRefusal;   // of acquire(Exclusive); "" when it is taken
    };
    const Case cases[] = {
        {"room on the disk", false, false, "", ""},
        {"full disk, lock file there", true, true, "", ""},
        {"full disk, no lock file", false, true, full,
         "Erreur d'accès au fichier data/corvanel.lock : verrou du dossier de données impossible "
         "à créer (disque plein)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemEnv env;
        env.bytes("data/t_km.DBF") = {0x03};
        if (c.lockFileThere) env.bytes(lockFile) = {};
        env.setDiskFull(c.noRoom);
        env.setNoRoomForFiles(c.noRoom);
        {
            auto program = FolderLock::acquireOrReadOnly(env, "data");
            EXPECT_EQ(program->readOnlyReason(), c.readOnlyReason);
            // While the program holds the lock, another program and a reader
            // are refused; when it holds nothing (the disk full), a reader
            // goes on and a writer is refused for the disk.
            const std::string busy =
                "Les données du dossier data sont déjà utilisées par un autre programme ; "
                "fermez-le avant de recommencer";
            const bool holds = c.readOnlyReason.empty();
            EXPECT_EQ(refusal([&] { FolderLock::acquire(env, "data", Mode::Shared); }),
                      holds ? busy : "");
            EXPECT_EQ(refusal([&] { FolderLock::acquire(env, "data", Mode::Exclusive); }),
                      holds ? busy : c.writerRefusal);
        }
        EXPECT_EQ(refusal([&] { FolderLock::acquire(env, "data", Mode::Exclusive); }),
                  c.writerRefusal);
        EXPECT_EQ(env.exists(lockFile), c.lockFileThere || !c.noRoom);
    }
}
