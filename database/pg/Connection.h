// A connection to a PostgreSQL server through libpq, the server's own C
// library, with every handle owned by an object that frees it.
//
// Values never enter SQL text: every value travels as a parameter ($1, $2 …)
// or inside a COPY stream; only identifiers from the catalogue are written
// into statements, and always through quoteIdentifier.
//
// Errors: pg::Error with a French message. The text of the connection
// string never appears in a message (a password may be inside it).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pg {

class Error : public std::runtime_error {
  public:
    // sqlState: the server's five-character code ("23503" for a foreign key
    // refused), "" for a failure on the client side or of the connection.
    Error(const std::string& message, std::string sqlState = {})
        : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
    const std::string& sqlState() const { return sqlState_; }

  private:
    std::string sqlState_;
};

// The answer to one statement. Values are text (the server's text output),
// rows and columns counted from 0.
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* r);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // The value's text; "" for NULL (see isNull).
    std::string_view value(int row, int column) const;
    std::optional<std::string> optional(int row, int column) const;
    // The number of rows a command touched ("" when it says nothing).
    std::string affected() const;

  private:
    struct Clear {
        void operator()(pg_result* r) const;
    };
    std::unique_ptr<pg_result, Clear> r_;
};

using Param = std::optional<std::string>;  // nullopt: NULL

class Connection {
  public:
    // Connects with a libpq connection string ("host=/run/postgresql
    // dbname=flotte") or URI ("postgresql://user@server/flotte"); the
    // environment (PGHOST, PGPASSWORD, ~/.pgpass …) fills what it leaves
    // out. Client encoding UTF-8. Throws Error: "chaîne de connexion
    // incorrecte" when the text cannot be read (libpq's own message is not
    // shown: it may quote a password), else "connexion au serveur
    // impossible : " + the server's or libpq's message with any password of
    // the string masked. Days are exchanged as YYYY-MM-DD (DateStyle ISO).
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement (or several separated by ';' when there are no
    // parameters). Throws Error with the server's message and code.
    Result exec(const std::string& sql);
    Result exec(const std::string& sql, const std::vector<Param>& params);

    // COPY … FROM STDIN: write(sink) hands the rows, in COPY's text format,
    // to sink (any slicing); the server checks them as they arrive. Throws
    // Error with the server's message when it refuses a row (its message
    // names the table, the line and the column), or when write throws (the
    // COPY is then abandoned, and the exception passed on).
    void copyIn(
        const std::string& sql,
        const std::function<void(const std::function<void(std::string_view)>& sink)>& write);
    // COPY … TO STDOUT: calls row(line) for each line of COPY's text format
    // (the final line break removed). Throws Error on the server's refusal;
    // exceptions of row abandon the COPY and reach the caller.
    void copyOut(const std::string& sql, const std::function<void(std::string_view line)>& row);
    // COPY … TO STDOUT (FORMAT binary): calls row(fields) for each row with
    // its fields in the server's binary form (nullopt for NULL; see
    // textOfBinary in ServerSchema.h), valid during the call only. The
    // server writes no text of its values: the cheapest way out for long
    // tables. Throws as copyOut, and Error when the stream is not COPY's
    // binary format.
    using BinaryFields = std::vector<std::optional<std::string_view>>;
    void copyOutBinary(const std::string& sql, const std::function<void(const BinaryFields&)>& row);

    // The database and the server a connection string names, for messages
    // and titles: "base flotte sur db.depot.be", "base flotte sur
    // /run/postgresql" (a local socket's directory), "service depot" when a
    // service file's entry names them; what the string leaves out is taken
    // from the environment (PGHOST, PGDATABASE, PGUSER), else said as
    // libpq's default ("serveur local"). Never the password nor any other
    // option; "" when the string cannot be read.
    static std::string describe(const std::string& conninfo);
    // The same of the open connection, as libpq resolved it.
    std::string describe() const;

    // "name" with inner quotes doubled: an identifier as SQL reads it.
    static std::string quoteIdentifier(std::string_view name);

    // Whether the connection is still usable (false once the server has gone).
    bool ok() const;
    pg_conn* handle() { return conn_; }

  private:
    // COPY … TO STDOUT: calls message(bytes) for each of the server's data
    // messages (a line of the text format, any slicing of the binary one).
    void copyStream(const std::string& sql,
                    const std::function<void(std::string_view bytes)>& message);
    [[noreturn]] void fail(const std::string& what, pg_result* r = nullptr);
    Result check(pg_result* r);

    pg_conn* conn_ = nullptr;
    std::string secret_;  // the password of the connection string, to mask
};

// A transaction: BEGIN at construction, ROLLBACK at destruction unless
// commit() ran. A rollback that fails (the connection gone) is silent: the
// server rolls back an unfinished transaction itself.
class Transaction {
  public:
    explicit Transaction(Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Connection& c_;
    bool done_ = false;
};

// COPY's text format: the text with backslash, tab, line feed and carriage
// return escaped, appended to out.
void appendCopyText(std::string& out, std::string_view text);
// One field of COPY's text format with its escapes undone (not \N).
std::string unescapeCopyText(std::string_view raw);
// The fields of one line of COPY's text format; nullopt for \N.
std::vector<std::optional<std::string>> splitCopyLine(std::string_view line);

}  // namespace pg
