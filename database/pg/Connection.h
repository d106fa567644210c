// A connection to a PostgreSQL server through libpq, the server's own C
// library, with every handle owned by an object that frees it.
//
// Values never enter SQL text: every value travels as a parameter ($1, $2 …)
// or inside a COPY stream; only identifiers from the catalogue are written
// into statements, and always through quoteIdentifier.
//
// Errors: pg::Error with a French message. The text of the connection
// string never appears in a message (a password may be inside it).
//
// A lost connection (the server stopped, the session ended by an
// administrator, the network gone): the statement that meets the loss throws
// Error with lost() true, its message naming the server (host, port and
// database, never a password), and the server has rolled back what was not
// committed. The next statement connects again (the same parameters, the
// same settings, LISTEN again on the channels listened to) and runs; when
// the server is still away it throws the same loss, and statements within
// the next second throw it without trying again (an action that reads
// several tables waits for one attempt, not one per table). A transaction that was
// open when the connection went is over: until rollback() (or a ROLLBACK
// statement) acknowledges it, every statement throws the loss, so that the
// rest of a change never runs outside the transaction it belonged to. The
// statement that ends a transaction (COMMIT, ROLLBACK) acknowledges it
// itself when it meets the loss: whatever happens next reconnects.
//
// A COMMIT whose answer is lost leaves the outcome with the server: commit()
// asks it, on a new session, whether the transaction was stored (see there).
#pragma once

#include <chrono>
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
    Error(const std::string& message, std::string sqlState = {}, bool lost = false,
          bool uncertain = false)
        : std::runtime_error(message),
          sqlState_(std::move(sqlState)),
          lost_(lost),
          uncertain_(uncertain) {}
    const std::string& sqlState() const { return sqlState_; }
    // Whether the connection to the server was lost (sqlState() is then "").
    bool lost() const { return lost_; }
    // A COMMIT whose answer was lost, and the server not found again to
    // say whether it stored the transaction (see Connection::commit).
    bool uncertain() const { return uncertain_; }

  private:
    std::string sqlState_;
    bool lost_ = false;
    bool uncertain_ = false;
};

// A notification of the server (NOTIFY, pg_notify): the channel, the text
// that came with it and the server process whose transaction sent it.
struct Notification {
    std::string channel;
    std::string payload;
    int pid = 0;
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

    // The server as messages name it, describe() taken when the connection
    // was made ("base flotte sur db.depot.be"); no password.
    const std::string& server() const { return server_; }
    // Commits the open transaction, knowing what the server holds even when
    // the COMMIT's answer is lost: the transaction's number (txid_current)
    // is read before the COMMIT; after a loss, a new session asks the
    // server what became of it (txid_status), for a few seconds while the
    // server is away or the old session still ends. Returns when it is
    // stored. Throws the loss (lost(), "… vos saisies sont gardées,
    // réessayez") when it is not stored, and Error with lost() and
    // uncertain() when the server cannot say (it did not come back): the
    // change may be stored, and the message asks to check it before typing
    // it again. Before: a transaction is open and not in error.
    void commit();
    // Ends the transaction open on the connection (ROLLBACK); nothing when
    // none is open. After a loss, acknowledges the lost transaction without
    // asking the server (it rolled back itself). Never throws.
    void rollback() noexcept;
    // Connects again at once (see above). Throws the loss when the server
    // is still away. Before: no transaction is open.
    void reconnect();
    // How many times the connection was made again: a number that changes
    // when what was read before may have changed without notifications.
    unsigned reconnections() const { return reconnections_; }

    // ---- Notifications ----
    // LISTEN on the channel (a catalogue name), now and after every
    // reconnection.
    void listen(const std::string& channel);
    // The socket the notifications arrive on (-1 when lost); it changes at
    // a reconnection.
    int socket() const;
    // The server process of this connection: the pid of the notifications
    // its own transactions send.
    int backendPid() const;
    // The notifications received, oldest first: those read while statements
    // ran, then those waiting on the socket (read without waiting). The
    // server sends them when its transactions commit and while this
    // connection is outside a transaction. Throws the loss when the
    // connection is lost.
    std::vector<Notification> notifications();
    // Called after a statement that brought notifications with its answer
    // (they wait for notifications()), after every reconnection, and when a
    // statement finds the connection lost (ok() is then false; the socket
    // watched is closed): what a watcher of the socket alone would miss.
    // The hook runs no statement (it schedules its work).
    void setActivityHook(std::function<void()> hook) { hook_ = std::move(hook); }

    // Called with the text of each statement (exec, COPY) before it is
    // sent, its values left out: what the program asks the server, for a
    // tool or a test that looks at what an action reads. An empty hook
    // removes it.
    void setStatementHook(std::function<void(const std::string& sql)> hook) {
        statementHook_ = std::move(hook);
    }

  private:
    // COPY … TO STDOUT: calls message(bytes) for each of the server's data
    // messages (a line of the text format, any slicing of the binary one).
    void copyStream(const std::string& sql,
                    const std::function<void(std::string_view bytes)>& message);
    [[noreturn]] void fail(const std::string& what, pg_result* r = nullptr);
    Result check(pg_result* r);
    // Before each statement: connects again after a loss (or throws it
    // while a lost transaction is not acknowledged); notes whether a
    // transaction is open; tells the statement hook.
    void beforeStatement(const std::string& sql);
    // After each statement: keeps the notifications that came with it.
    void afterStatement();
    // Moves what libpq has read of notifications to queued_.
    void takeNotifications();
    // The settings every session of the connection starts with.
    void prepare();
    Error lostError(const std::string& why = {}) const;

    pg_conn* conn_ = nullptr;
    std::string secret_;  // the password of the connection string, to mask
    std::string server_;
    std::vector<std::string> channels_;
    std::vector<Notification> queued_;
    std::function<void()> hook_;
    std::function<void(const std::string&)> statementHook_;
    unsigned reconnections_ = 0;
    std::chrono::steady_clock::time_point failedAttempt_{};  // the last reconnection refused
    bool inTransaction_ = false;                             // when the running statement began
    bool lostInTransaction_ = false;                         // a transaction lost, not acknowledged
    bool ending_ = false;  // the running statement ends the transaction (COMMIT, ROLLBACK)
};

// A transaction: BEGIN at construction, ROLLBACK at destruction unless
// commit() ran (Connection::rollback: after a loss, the server rolled back
// the unfinished transaction itself). commit() is Connection::commit.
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
