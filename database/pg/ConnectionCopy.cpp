// The COPY streams of a connection: rows sent to the server (copyIn) and
// read from it in COPY's text or binary format (copyOut, copyOutBinary),
// and COPY's text format itself. The contracts are in Connection.h.

#include <libpq-fe.h>

#include <cstdint>
#include <exception>

#include "database/pg/Connection.h"

namespace pg {

// Runs a COPY ... FROM STDIN and lets `write` push data through the sink it is given. It returns
// only after the server's final result has been checked and every remaining result drained, so the
// connection is ready for its next statement.
void Connection::copyIn(
    const std::string& sql,
    const std::function<void(const std::function<void(std::string_view)>&)>& write) {
    beforeStatement(sql);
    pg_result* r = PQexec(conn_, sql.c_str());
    // Any status other than COPY_IN means no copy started. The result goes to fail only when it is
    // a fatal error, so that its message can be reported; otherwise it is cleared and fail gets
    // null.
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) {
        if (r && PQresultStatus(r) != PGRES_FATAL_ERROR) PQclear(r), r = nullptr;
        fail("", r);
    }
    PQclear(r);
    bool sent = true;
    // After the first refused PQputCopyData, the sink drops all further data and lets write run to
    // its end. The refusal surfaces later, through the final result.
    auto sink = [&](std::string_view data) {
        if (!sent) return;
        if (PQputCopyData(conn_, data.data(), int(data.size())) != 1) sent = false;
    };
    try {
        write(sink);
    } catch (...) {
        // Ending the copy with an error message makes the server reject the whole COPY, so no row
        // already sent is kept. The pending results are drained before write's exception goes on.
        PQputCopyEnd(conn_, "abandon");
        while (pg_result* rest = PQgetResult(conn_)) PQclear(rest);
        throw;
    }
    if (!sent || PQputCopyEnd(conn_, nullptr) != 1) {
        // The server stopped reading: its message comes with the result.
        PQputCopyEnd(conn_, "abandon");
    }
    // The first result carries the COPY's outcome. Its exception is held rather than thrown at
    // once, so that the remaining results are still drained and the connection is left idle.
    pg_result* end = PQgetResult(conn_);
    std::exception_ptr failure;
    try {
        check(end);
    } catch (...) {
        failure = std::current_exception();
    }
    while (pg_result* rest = PQgetResult(conn_)) PQclear(rest);
    if (failure) std::rethrow_exception(failure);
}

// In text format each message is one row ending in a newline. The newline is cut off before the
// row is handed on, so splitCopyLine can take the rest as it stands.
void Connection::copyOut(const std::string& sql, const std::function<void(std::string_view)>& row) {
    copyStream(sql, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        row(line);
    });
}

// Shared by copyOut and copyOutBinary: runs a COPY ... TO STDOUT and hands each data message to
// `message` as a view that lasts only for the call, since the buffer is freed right after.
void Connection::copyStream(const std::string& sql,
                            const std::function<void(std::string_view)>& message) {
    beforeStatement(sql);
    pg_result* r = PQexec(conn_, sql.c_str());
    if (!r || PQresultStatus(r) != PGRES_COPY_OUT) {
        if (r && PQresultStatus(r) != PGRES_FATAL_ERROR) PQclear(r), r = nullptr;
        fail("", r);
    }
    PQclear(r);
    std::exception_ptr failure;
    for (;;) {
        char* buf = nullptr;
        // A last argument of 0 makes the call wait for data, so the loop ends only when the stream
        // ends or fails.
        const int n = PQgetCopyData(conn_, &buf, 0);
        if (n < 0) break;  // -1: done; -2: failure, told by the result
        // After the callback throws once, later messages are still read and freed but no longer
        // handed on, so the connection reaches the end of the copy.
        if (!failure) {
            try {
                message(std::string_view(buf, size_t(n)));
            } catch (...) {
                failure = std::current_exception();
                // Ask the server to stop; the rest of the stream is drained.
                if (PGcancel* c = PQgetCancel(conn_)) {
                    char err[256];
                    PQcancel(c, err, sizeof err);
                    PQfreeCancel(c);
                }
            }
        }
        PQfreemem(buf);
    }
    pg_result* end = PQgetResult(conn_);
    // When the callback failed, its exception wins over whatever the server's result says. All
    // results are still cleared first.
    if (failure) {
        if (end) PQclear(end);
        while (pg_result* rest = PQgetResult(conn_)) PQclear(rest);
        std::rethrow_exception(failure);
    }
    // Only here does a failure of the server itself, including the -2 case above, become the
    // thrown error.
    check(end);
    while (pg_result* rest = PQgetResult(conn_)) PQclear(rest);
}

namespace {

// Reads four bytes as an unsigned number, most significant first: bytes 00 00 01 02 give 258.
uint32_t bigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

// COPY's binary stream: an 11-byte signature, flags and a header extension,
// then rows (a 16-bit field count, each field a 32-bit length, -1 for NULL,
// and its bytes), then a field count of -1. The stream comes in messages of
// any slicing; a row cut between two is kept until it is whole.
class BinaryRows {
  public:
    explicit BinaryRows(const std::function<void(const Connection::BinaryFields&)>& row)
        : row_(row) {}

    // With nothing pending, the new bytes are parsed in place and only their unparsed tail is
    // copied. Otherwise they are appended to the held tail and the consumed prefix is erased, so
    // pending_ always starts at a row boundary.
    void add(std::string_view bytes) {
        if (pending_.empty()) {
            const size_t used = parse(bytes);
            pending_.assign(bytes.substr(used));
        } else {
            pending_.append(bytes);
            const size_t used = parse(pending_);
            pending_.erase(0, used);
        }
    }
    // Called once the stream has ended. It throws unless the end marker was seen and no bytes were
    // left over.
    void finish() const {
        if (!ended_ || !pending_.empty()) throw Error("flux COPY binaire incomplet");
    }

  private:
    // Hands on the whole rows at the start of `in`; returns the bytes used.
    size_t parse(std::string_view in) {
        static constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and its final NUL: 11
        size_t at = 0;
        if (!header_) {
            // The fixed header is 19 bytes: the 11-byte signature, a 32-bit flags word, and a
            // 32-bit extension length at offset 15. Returning 0 keeps everything until more bytes
            // arrive.
            if (in.size() < 19) return 0;
            if (in.substr(0, 11) != std::string_view(kSignature, 11))
                throw Error("flux COPY binaire incorrect");
            const size_t extension = bigEndian32(in.data() + 15);
            if (in.size() < 19 + extension) return 0;
            // With an extension length of 0, the first row starts at byte 19.
            at = 19 + extension;
            header_ = true;
        }
        while (!ended_ && in.size() - at >= 2) {
            const auto* u = reinterpret_cast<const unsigned char*>(in.data() + at);
            // The count is read as unsigned and reinterpreted as signed, so the bytes FF FF give
            // the end marker -1.
            const int16_t count = int16_t(uint16_t(u[0] << 8 | u[1]));
            if (count == -1) {
                ended_ = true;
                at += 2;
                break;
            }
            if (count < 0) throw Error("flux COPY binaire incorrect");
            // p walks the row's fields while at stays at the row's start. A row cut short
            // therefore consumes nothing and is parsed again whole later. Example: two fields,
            // "abc" and NULL, take 2 + 4 + 3 + 4 = 13 bytes.
            size_t p = at + 2;
            fields_.resize(size_t(count));
            bool whole = true;
            for (int16_t k = 0; k < count && whole; ++k) {
                if (in.size() - p < 4) {
                    whole = false;
                    break;
                }
                const int32_t len = int32_t(bigEndian32(in.data() + p));
                p += 4;
                if (len < 0) {
                    fields_[size_t(k)] = std::nullopt;
                    continue;
                }
                if (in.size() - p < size_t(len)) {
                    whole = false;
                    break;
                }
                fields_[size_t(k)] = in.substr(p, size_t(len));
                p += size_t(len);
            }
            if (!whole) break;
            row_(fields_);
            at = p;
        }
        // Bytes after the end marker are refused, whether they come in the same call or a later
        // one.
        if (ended_ && at != in.size()) throw Error("flux COPY binaire incorrect");
        return at;
    }

    const std::function<void(const Connection::BinaryFields&)>& row_;
    Connection::BinaryFields fields_;
    std::string pending_;
    bool header_ = false;
    bool ended_ = false;
};

}  // namespace

void Connection::copyOutBinary(const std::string& sql,
                               const std::function<void(const BinaryFields&)>& row) {
    BinaryRows rows(row);
    copyStream(sql, [&](std::string_view bytes) { rows.add(bytes); });
    rows.finish();
}

// ---- COPY's text format ----------------------------------------------------

void appendCopyText(std::string& out, std::string_view text) {
    // Escapes the backslash and the three characters that would end a field or a row. For example,
    // a, tab, b becomes a, backslash, t, b.
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

std::string unescapeCopyText(std::string_view raw) {
    std::string v;
    v.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            v += raw[i];
            continue;
        }
        // Any other character after a backslash stands for itself, so a doubled backslash gives
        // one.
        switch (raw[++i]) {
            case 't':
                v += '\t';
                break;
            case 'n':
                v += '\n';
                break;
            case 'r':
                v += '\r';
                break;
            case 'b':
                v += '\b';
                break;
            case 'f':
                v += '\f';
                break;
            case 'v':
                v += '\v';
                break;
            default:
                v += raw[i];
        }
    }
    return v;
}

// Splits one text row on tabs. A field spelled exactly \N is NULL; every other field is unescaped.
// An empty line gives one empty field, and a trailing tab gives an empty last field. An escaped
// backslash followed by N stays text, since the raw field is then three characters long.
std::vector<std::optional<std::string>> splitCopyLine(std::string_view line) {
    std::vector<std::optional<std::string>> out;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find('\t', start);
        const std::string_view raw =
            line.substr(start, end == std::string_view::npos ? end : end - start);
        if (raw == "\\N")
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(unescapeCopyText(raw));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace pg
