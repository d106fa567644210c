// A database of its own on the throwaway PostgreSQL server that the test
// command starts (scripts/pg-test-server.sh, a ctest fixture): created for
// one test, empty or as a copy of a template database, and dropped at its
// end, so that tests run side by side.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "database/pg/Connection.h"

namespace corvanel::test {

// The socket directory of the test server; throws when it is not running.
inline std::string testServerHost() {
    std::string path = CORVANEL_BINARY_DIR;
    path += "/pg-test/host";
    std::ifstream in(path);
    std::string host;
    if (!std::getline(in, host) || host.empty())
        throw std::runtime_error(
            "serveur PostgreSQL de test absent (ctest le démarre : "
            "scripts/pg-test-server.sh start " CORVANEL_BINARY_DIR "/pg-test)");
    return host;
}

inline std::string serverConninfo(const std::string& dbname) {
    return "host=" + testServerHost() + " user=postgres dbname=" + dbname;
}

class TestDatabase {
  public:
    TestDatabase() : TestDatabase(std::string()) {}
    // A copy of the database `templateName` (a file copy on the server: far
    // cheaper than making its tables again), or an empty database for "".
    // Before: nobody is connected to the template.
    explicit TestDatabase(const std::string& templateName) {
        static std::atomic<int> serial{0};
        name_ = "corvanel_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        pg::Connection admin(serverConninfo("postgres"));
        admin.exec("DROP DATABASE IF EXISTS " + pg::Connection::quoteIdentifier(name_));
        admin.exec("CREATE DATABASE " + pg::Connection::quoteIdentifier(name_) +
                   (templateName.empty()
                        ? std::string()
                        : " TEMPLATE " + pg::Connection::quoteIdentifier(templateName)));
    }
    ~TestDatabase() {
        try {
            pg::Connection admin(serverConninfo("postgres"));
            admin.exec("DROP DATABASE IF EXISTS " + pg::Connection::quoteIdentifier(name_) +
                       " WITH (FORCE)");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "base de test non supprimée : " << e.what();
        }
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    std::string conninfo() const { return serverConninfo(name_); }

  private:
    std::string name_;
};

}  // namespace corvanel::test
