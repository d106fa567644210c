/*
 * Wraps libpq so that every statement runs through one path: beforeStatement reconnects after a
 * loss (or throws it), records whether a transaction is open and tells the statement hook; the
 * libpq call runs; check either returns a Result and collects notifications, or hands off to fail,
 * which throws a French pg::Error marked lost when the server has gone. Each new session, at
 * construction or at reconnect, gets the same settings and LISTENs from prepare. commit reads the
 * transaction number before COMMIT so that it can ask txid_status after a lost answer.
 * Notifications accumulate in queued_ until notifications() hands them over.
 */
#include "database/pg/Connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

namespace pg {

namespace {

// Replaces every occurrence of secret in text by "***".
std::string masked(std::string text, const std::string& secret) {
    // An empty secret would be found at every position and "***" inserted everywhere, so nothing
    // is masked.
    if (secret.empty()) return text;
    // The search resumes just past the inserted "***", so the mask is never searched again: secret
    // "ab" in "pw=ab x" gives "pw=*** x", and the next search starts at index 6.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

// "base DB sur HOST[:PORT]", from what is known of each; empty parts are
// taken as libpq's defaults.
std::string described(std::string db, std::string host, const std::string& port) {
    if (host.empty()) host = "serveur local";
    // Port 5432 is the default and is left out: db "flotte", host "", port "5433" gives "base
    // flotte sur serveur local:5433".
    if (!port.empty() && port != "5432") host += ":" + port;
    return (db.empty() ? "base par défaut" : "base " + db) + " sur " + host;
}

std::string fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The first "quoted" name of a server's message ("" when none).
std::string quotedName(const std::string& text) {
    const size_t from = text.find('"');
    // When the opening quote is missing, to stays npos; an unclosed quote also gives npos, so both
    // cases return "". For 'role "bob" does not exist' the result is bob.
    const size_t to = from == std::string::npos ? from : text.find('"', from + 1);
    return to == std::string::npos ? std::string() : text.substr(from + 1, to - from - 1);
}

// The common reasons a connection is refused, in French, from libpq's or
// the server's message (English, or already French when the server speaks
// it); "" for another reason, told as it came.
std::string refusalInFrench(const std::string& why) {
    // The tests run in order and the first match wins, so authentication failures are recognised
    // before the generic unreachable-server texts.
    if (has(why, "password authentication failed") || has(why, "authentication failed") ||
        has(why, "no password supplied") || has(why, "fe_sendauth"))
        return "le serveur refuse l'authentification de ce compte (compte ou mot de passe "
               "incorrect)";
    if (has(why, "role \"") && has(why, "does not exist"))
        return "le compte " + quotedName(why) + " n'existe pas sur le serveur";
    if (has(why, "database \"") && has(why, "does not exist"))
        return "la base " + quotedName(why) + " n'existe pas sur le serveur";
    if (has(why, "permission denied for database") || has(why, "not permitted to log in"))
        return "ce compte n'a pas le droit de se connecter à cette base";
    if (has(why, "shutting down"))
        return "le serveur est en cours d'arrêt ; réessayez dans un moment";
    if (has(why, "starting up") || has(why, "in recovery mode") || has(why, "not yet accepting"))
        return "le serveur est en cours de démarrage ; réessayez dans un moment";
    if (has(why, "too many clients") || has(why, "connection slots are reserved") ||
        has(why, "too many connections"))
        return "le serveur a atteint son nombre maximal de connexions ; réessayez plus tard";
    if (has(why, "Connection refused") || has(why, "No such file or directory") ||
        has(why, "could not translate host name") || has(why, "timeout expired") ||
        has(why, "No route to host") || has(why, "Network is unreachable"))
        return "le serveur est injoignable (arrêté, ou adresse incorrecte)";
    return {};
}

// The common refusals of a statement, in French from the server's code and
// message; "" for another.
std::string statementInFrench(const std::string& state, const std::string& message) {
    if (state == "42501") {
        // The table name is the text after this prefix up to the next space or line break:
        // "permission denied for table bus" gives "bus". With no space or break, find_first_of
        // returns npos and substr takes the rest.
        const std::string_view table = "permission denied for table ";
        const size_t at = message.find(table);
        if (at != std::string::npos)
            return "droits insuffisants : ce compte ne peut pas faire cette opération sur la "
                   "table " +
                   message.substr(
                       at + table.size(),
                       message.find_first_of(" \n", at + table.size()) - (at + table.size()));
        return "droits insuffisants : ce compte ne peut pas faire cette opération";
    }
    if (state == "42P01")
        return "la table " + quotedName(message) +
               " n'existe pas dans la base (la flotte n'y a pas été exportée)";
    if (state == "53300")
        return "le serveur a atteint son nombre maximal de connexions ; réessayez plus tard";
    return {};
}

}  // namespace

// ---- Result ----------------------------------------------------------------

void Result::Clear::operator()(pg_result* r) const {
    // Deleter of the unique_ptr, so each pg_result is freed exactly once, when its Result goes.
    PQclear(r);
}

Result::Result(pg_result* r) : r_(r) {}
int Result::rows() const {
    // A default-constructed Result, as returned for an acknowledged ROLLBACK, holds no pg_result
    // and reports zero rows and columns.
    return r_ ? PQntuples(r_.get()) : 0;
}
int Result::columns() const {
    return r_ ? PQnfields(r_.get()) : 0;
}
bool Result::isNull(int row, int column) const {
    return PQgetisnull(r_.get(), row, column) != 0;
}
std::string_view Result::value(int row, int column) const {
    return {PQgetvalue(r_.get(), row, column),
            static_cast<size_t>(PQgetlength(r_.get(), row, column))};
}
std::optional<std::string> Result::optional(int row, int column) const {
    if (isNull(row, column)) return std::nullopt;
    return std::string(value(row, column));
}
std::string Result::affected() const {
    // PQcmdTuples gives "" for commands that report no row count.
    return r_ ? PQcmdTuples(r_.get()) : "";
}

// ---- Connection ------------------------------------------------------------

Connection::Connection(const std::string& conninfo) {
    char* err = nullptr;
    // The string is parsed here only to find its password for masking; libpq's parse error is
    // freed unshown because it may quote the password.
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
    if (!options) {
        if (err) PQfreemem(err);
        throw Error(
            "chaîne de connexion incorrecte (ni « clé=valeur … » ni URI "
            "postgresql://)");
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val) secret_ = o->val;
    PQconninfoFree(options);

    // The program's sessions carry its name in pg_stat_activity, unless the
    // connection string or PGAPPNAME names them otherwise.
    const char* const keywords[] = {"dbname", "fallback_application_name", nullptr};
    // With expand_dbname set to 1, the whole conninfo given as dbname is expanded as a connection
    // string, and fallback_application_name applies only when nothing else names the application.
    const char* const values[] = {conninfo.c_str(), "corvanel", nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_) throw Error("connexion au serveur impossible : mémoire insuffisante");
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string why = masked(trimmed(PQerrorMessage(conn_)), secret_);
        if (const std::string french = refusalInFrench(why); !french.empty()) why = french;
        PQfinish(conn_);
        // The handle is finished and cleared before throwing, because a throwing constructor never
        // runs the destructor.
        conn_ = nullptr;
        throw Error("connexion au serveur impossible : " + why);
    }
    // server_ is resolved before prepare, because a loss during prepare builds its message from
    // server_.
    server_ = describe();
    prepare();
}

void Connection::prepare() {
    // prepare also runs after every reconnect, so these settings and the LISTENs hold for each
    // session.
    if (PQsetClientEncoding(conn_, "UTF8") != 0) fail("encodage UTF8 refusé par le serveur");
    // Days read back as YYYY-MM-DD whatever the server's settings.
    exec("SET datestyle TO 'ISO, YMD'");
    // Notices ("table does not exist, skipping") are not for the user.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // channels_ holds only channels whose LISTEN once succeeded (see listen).
    for (const std::string& channel : channels_) exec("LISTEN " + quoteIdentifier(channel));
}

Error Connection::lostError(const std::string& why) const {
    return Error("La connexion au serveur PostgreSQL (" + server_ +
                     ") est perdue ; vos saisies sont gardées, réessayez" +
                     (why.empty() ? "." : " (" + why + ")."),
                 {}, true);
}

void Connection::reconnect() {
    // PQreset reconnects with the parameters of the original connection.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // This stamp makes beforeStatement throw the loss without retrying for one second.
        failedAttempt_ = std::chrono::steady_clock::now();
        const std::string why = masked(trimmed(PQerrorMessage(conn_)), secret_);
        const std::string french = refusalInFrench(why);
        throw lostError(french.empty() ? why : french);
    }
    lostInTransaction_ = false;
    // Notifications of the old session are dropped, and reconnections_ is incremented so readers
    // know to read again.
    queued_.clear();  // a new session: the old one's news are read again anyway
    prepare();
    ++reconnections_;
    if (hook_) hook_();
}

void Connection::commit() {
    std::string number;
    try {
        // The number is read inside the transaction before COMMIT; if this fails, nothing was
        // committed and the transaction is rolled back here.
        number = exec("SELECT txid_current()").value(0, 0);
    } catch (const Error&) {
        rollback();  // nothing committed: the transaction ends here
        throw;
    }
    try {
        exec("COMMIT");
        return;
    } catch (const Error& e) {
        // A refusal from a live server, for example a deferred constraint, is passed on; only a
        // loss leads to the status inquiry.
        if (!e.lost()) throw;
    }
    // The answer is lost: the server alone knows. A session cut before the
    // COMMIT arrived is rolled back once the server sees it gone (the
    // transaction is "in progress" until then).
    using namespace std::chrono_literals;
    // The server is polled every 250 ms for up to 5 s. "committed" returns, any other non-empty
    // status except "in progress" means rolled back, and "" means the server could not be asked
    // this time.
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::string status;
        try {
            if (!ok()) reconnect();
            status = exec("SELECT txid_status($1::bigint)", {number}).optional(0, 0).value_or("");
        } catch (const Error& e) {
            // A loss while reconnecting or asking leaves status empty, and the loop tries again.
            if (!e.lost()) throw;  // still away: asked again
        }
        if (status == "committed") return;
        if (!status.empty() && status != "in progress") throw lostError();  // rolled back
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(250ms);
    }
    // The deadline passed with no answer, so the error is marked both lost and uncertain.
    throw Error("La connexion au serveur PostgreSQL (" + server_ +
                    ") a été perdue au moment d'enregistrer, et le serveur n'a pas pu dire si "
                    "la modification est enregistrée : elle l'est peut-être. Vérifiez-la "
                    "(rouvrez la fenêtre) avant de la saisir à nouveau.",
                {}, true, true);
}

void Connection::rollback() noexcept {
    // A lost connection's transaction was rolled back by the server, so acknowledging it only
    // clears the flag.
    if (!ok()) {
        lostInTransaction_ = false;
        return;
    }
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    try {
        // Because ending_ is set for ROLLBACK, a loss here never leaves lostInTransaction_ set; a
        // refusal on a live connection is swallowed to keep noexcept.
        exec("ROLLBACK");
    } catch (const Error&) {
        // Lost on the way: the server rolls back what was unfinished.
        lostInTransaction_ = false;
    }
}

void Connection::beforeStatement(const std::string& sql) {
    if (!ok()) {
        // An unacknowledged lost transaction blocks every statement, so the remainder of a change
        // never runs in autocommit.
        if (lostInTransaction_) throw lostError();
        if (std::chrono::steady_clock::now() - failedAttempt_ < std::chrono::seconds(1))
            throw lostError();
        reconnect();
    }
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    // The status is noted before sending, because after a loss fail can no longer ask libpq
    // whether a transaction was open.
    inTransaction_ = t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    ending_ = sql == "COMMIT" || sql == "ROLLBACK";
    if (statementHook_) statementHook_(sql);
}

void Connection::takeNotifications() {
    while (PGnotify* n = PQnotifies(conn_)) {
        // Each notification libpq has parsed is copied, with a missing payload taken as "", then
        // freed.
        queued_.push_back({n->relname, n->extra ? n->extra : "", n->be_pid});
        PQfreemem(n);
    }
}

void Connection::afterStatement() {
    const size_t before = queued_.size();
    takeNotifications();
    // The hook fires only when this statement brought new notifications.
    if (queued_.size() > before && hook_) hook_();
}

void Connection::listen(const std::string& channel) {
    exec("LISTEN " + quoteIdentifier(channel));
    // A channel is remembered only after its LISTEN succeeds, and only once.
    if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end())
        channels_.push_back(channel);
}

int Connection::socket() const {
    return ok() ? PQsocket(conn_) : -1;
}

int Connection::backendPid() const {
    return ok() ? PQbackendPID(conn_) : 0;
}

std::vector<Notification> Connection::notifications() {
    // The status is read before PQconsumeInput, which may discover the loss and change it.
    const PGTransactionStatusType t = ok() ? PQtransactionStatus(conn_) : PQTRANS_UNKNOWN;
    if (ok() && PQconsumeInput(conn_) == 1) takeNotifications();
    std::vector<Notification> out;
    // The swap hands over the queue and leaves it empty.
    out.swap(queued_);
    if (!ok()) {
        if (t == PQTRANS_INTRANS || t == PQTRANS_INERROR) lostInTransaction_ = true;
        // Notifications already received are returned even when the connection is lost; the loss
        // is thrown only when there is nothing to deliver.
        if (out.empty()) throw lostError();
    }
    return out;
}

std::string Connection::describe(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
    if (!options) {
        if (err) PQfreemem(err);
        return {};
    }
    std::map<std::string, std::string> given;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val) given[o->keyword] = o->val;
    PQconninfoFree(options);
    auto value = [&](const char* key, const char* env) {
        const auto it = given.find(key);
        return it != given.end() ? it->second : fromEnvironment(env);
    };
    std::string host = value("host", "PGHOST");
    if (host.empty()) host = value("hostaddr", "PGHOSTADDR");
    std::string db = value("dbname", "PGDATABASE");
    // A service entry is named only when neither host nor dbname is given explicitly:
    // "service=depot" gives "service depot".
    if (given.count("service") && !given.count("host") && !given.count("dbname"))
        return "service " + given["service"];
    // libpq's default database name is the user name, so that name stands in.
    if (db.empty()) db = value("user", "PGUSER");
    return described(db, host, value("port", "PGPORT"));
}

std::string Connection::describe() const {
    // No connection gives "".
    if (!conn_) return {};
    const char* db = PQdb(conn_);
    const char* host = PQhost(conn_);
    const char* port = PQport(conn_);
    return described(db ? db : "", host ? host : "", port ? port : "");
}

Connection::~Connection() {
    if (conn_) PQfinish(conn_);
}

bool Connection::ok() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void Connection::fail(const std::string& what, pg_result* r) {
    if (!ok()) {
        // The server went away during the statement: whatever it answered
        // last (57P01 for a session ended by an administrator), the
        // connection is lost.
        // A COMMIT or ROLLBACK that meets the loss ends its transaction all
        // the same (the server rolls back what it did not commit): nothing
        // is left to acknowledge, and the next statement reconnects.
        if (r) PQclear(r);
        // A loss inside a transaction must be acknowledged, except for COMMIT or ROLLBACK, which
        // end the transaction anyway.
        lostInTransaction_ = inTransaction_ && !ending_;
        if (hook_) hook_();
        throw lostError();
    }
    std::string state;
    std::string message;
    if (r) {
        if (const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE)) state = s;
        message = trimmed(PQresultErrorMessage(r));
        PQclear(r);
    }
    // A null result carries no message, so the connection's own message is used.
    if (message.empty()) message = trimmed(PQerrorMessage(conn_));
    // The server's severity prefix is removed, in English ("ERROR:  ", 8 characters) or French
    // ("ERREUR:  ", 9 characters).
    if (message.rfind("ERROR:  ", 0) == 0) message.erase(0, 8);
    if (message.rfind("ERREUR:  ", 0) == 0) message.erase(0, 9);
    message = masked(message, secret_);
    if (const std::string french = statementInFrench(state, message); !french.empty())
        message = french;
    // sqlState stays "" for client-side failures.
    throw Error(what.empty() ? message : what + " : " + message, state);
}

Result Connection::check(pg_result* r) {
    // A null result means out of memory or a broken connection; fail tells the two apart with
    // ok().
    if (!r) fail("");
    const ExecStatusType s = PQresultStatus(r);
    // An empty statement is accepted; any other status, including COPY states, goes to fail.
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY) {
        afterStatement();
        return Result(r);
    }
    fail("", r);
}

Result Connection::exec(const std::string& sql) {
    // A ROLLBACK after a loss only acknowledges it and never contacts the server, so it cannot
    // trigger a reconnect.
    if (sql == "ROLLBACK" && (!ok() || lostInTransaction_)) {
        rollback();
        return Result();
    }
    beforeStatement(sql);
    return check(PQexec(conn_, sql.c_str()));
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
    beforeStatement(sql);
    std::vector<const char*> values;
    values.reserve(params.size());
    // nullopt is sent as a null pointer, which libpq sends as SQL NULL; parameter types are left
    // for the server to infer, and values and results are text.
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    return check(PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
}

std::string Connection::quoteIdentifier(std::string_view name) {
    // Inner quotes are doubled: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// ---- Transaction -----------------------------------------------------------

Transaction::Transaction(Connection& c) : c_(c) {
    // If BEGIN throws, the constructor fails and no destructor rolls back.
    c_.exec("BEGIN");
}

Transaction::~Transaction() {
    // Connection::rollback never throws, so it can run during stack unwinding.
    if (!done_) c_.rollback();
}

void Transaction::commit() {
    // done_ is set first so that a throwing commit is not followed by a ROLLBACK from the
    // destructor.
    done_ = true;  // the COMMIT ends the transaction, whatever its answer
    c_.commit();
}

}  // namespace pg
