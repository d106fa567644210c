/*
 * Compiles a key expression made of field names, numeric and text literals, + and -, unary minus,
 * STR, DTOS, VAL and UPPER into a postfix list of Ops, and later runs that list over a raw record
 * to build a fixed-length key. Parser is a recursive-descent parser that appends ops to the
 * KeyExpr's code while tracking each subexpression's type ('C', 'N' or 'D') and text width.
 * KeyExpr::parse then walks the code once to bound the stack depth and the scratch text, so
 * evaluate can use a fixed array stack and a preallocated buffer. Text values live as
 * offset/length spans in that buffer; numbers and dates are doubles, with blank dates as NaN. The
 * final value is copied out as text or encoded with the MDX numeric or date key encoders.
 */
#include "database/dbase/KeyExpr.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "database/dbase/Dates.h"
#include "database/dbase/MdxFormat.h"
#include "database/dbase/MdxKey.h"

namespace dbase {

// One kind per postfix step. The arithmetic kinds are chosen at parse time from the operand types,
// so evaluate never checks types: AddDN and AddND add days to a date, SubDD gives the days between
// two dates.
enum class OpKind {
    FieldC,
    FieldN,
    FieldD,
    NumLit,
    StrLit,
    AddC,
    AddN,
    SubN,
    AddDN,
    AddND,
    SubDN,
    SubDD,
    Neg,
    Str,
    Dtos,
    FieldDtos,  // DTOS of a date field, straight from its stored digits
    Val,
    Upper
};

// One struct serves every kind; each kind uses only some members: offset and width for fields,
// width and decimals for Str, num for NumLit, str for StrLit.
struct KeyExpr::Op {
    explicit Op(OpKind k) : kind(k) {}
    OpKind kind;
    uint32_t offset = 0;  // field offset in the record
    uint16_t width = 0;   // field width, or STR width
    int decimals = 0;     // STR decimals
    double num = 0;
    std::string str;
};

namespace {

// The deepest evaluation stack allowed; parse rejects deeper expressions, so evaluate's fixed
// array cannot overflow.
constexpr size_t kMaxStack = 32;

// Blank dates travel as NaN.
bool blank(double d) {
    // dateOf yields NaN for a date field that is not eight digits or not a valid date, and the
    // date operators carry that NaN along.
    return std::isnan(d);
}

// Type of a subexpression during parsing; width counts only for 'C', where it is the summed width
// of every concatenated part.
struct Type {
    char t = 'N';
    int width = 0;  // character results
};

// Grammar: expr is unary followed by any number of '+' or '-' unary; unary is '-' unary or an
// optional '+' then primary; primary is a parenthesized expr, a number, a quoted text, a field
// (optionally after "alias->"), or a function call. Operators are left-associative: A+B+C compiles
// to A B AddC C AddC.
class Parser {
  public:
    Parser(std::string_view s, const std::vector<FieldDesc>& fields, std::vector<KeyExpr::Op>& code)
        : s_(s), fields_(fields), code_(code) {}

    bool run(Type& result, int& singleField, std::string& why) {
        skip();
        size_t start = pos_;
        if (!expr(result)) {
            why = why_;
            return false;
        }
        skip();
        // Text left after a complete expression is an error: "NAME X" fails at 'X'.
        if (pos_ != s_.size()) {
            why = "caractère inattendu '" + std::string(1, s_[pos_]) + "'";
            return false;
        }
        singleField = -1;
        // A single field is reported only when the whole code is one field op: "NAME" qualifies,
        // "UPPER(NAME)" does not. singleFieldIndex_ then holds that field, as it is the last one
        // matched.
        if (code_.size() == 1 &&
            (code_[0].kind == OpKind::FieldC || code_[0].kind == OpKind::FieldN ||
             code_[0].kind == OpKind::FieldD))
            singleField = singleFieldIndex_;
        (void)start;
        return true;
    }
    // The first operand of the whole expression: the field it reads when
    // it reads exactly one, and its type and width.
    int leadingField() const {
        // leadFields_ is the list of fields matched by the time the first top-level operand was
        // parsed; a field is returned only when every entry is that same field. "NAME+CITY" gives
        // NAME; "(NAME+CITY)+ZIP" gives -1; "UPPER(NAME)" gives NAME.
        for (int f : leadFields_)
            if (f != leadFields_.front()) return -1;
        return leadFields_.empty() ? -1 : leadFields_.front();
    }
    const Type& leadingType() const { return lead_; }

  private:
    void skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool fail(const std::string& w) {
        // Keeps the first reason: outer calls that fail while unwinding do not overwrite the
        // innermost message.
        if (why_.empty()) why_ = w;
        return false;
    }
    bool peek(char c) {
        skip();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    void emit(OpKind k) { code_.push_back(KeyExpr::Op(k)); }

    bool expr(Type& t) {
        // Decrements depth_ on every return path, so whole is true only in the outermost expr, not
        // in parentheses or function arguments.
        struct Depth {
            int& d;
            ~Depth() { --d; }
        } depth{++depth_};
        const bool whole = depth_ == 1;
        if (!unary(t)) return false;
        if (whole) {
            lead_ = t;
            leadFields_ = fieldsSeen_;
        }
        for (;;) {
            skip();
            if (pos_ >= s_.size()) return true;
            char op = s_[pos_];
            if (op != '+' && op != '-') return true;
            ++pos_;
            Type r;
            if (!unary(r)) return false;
            // Allowed pairs: C+C concatenates and adds widths, N+N, D+N and N+D give a date, N-N,
            // D-N gives a date, D-D gives days. Any other pair, such as C+N, fails.
            if (op == '+') {
                if (t.t == 'C' && r.t == 'C') {
                    emit(OpKind::AddC);
                    t.width += r.width;
                } else if (t.t == 'N' && r.t == 'N') {
                    emit(OpKind::AddN);
                } else if (t.t == 'D' && r.t == 'N') {
                    emit(OpKind::AddDN);
                } else if (t.t == 'N' && r.t == 'D') {
                    emit(OpKind::AddND);
                    t.t = 'D';
                } else {
                    return fail("types incompatibles pour +");
                }
            } else {
                if (t.t == 'N' && r.t == 'N') {
                    emit(OpKind::SubN);
                } else if (t.t == 'D' && r.t == 'N') {
                    emit(OpKind::SubDN);
                } else if (t.t == 'D' && r.t == 'D') {
                    emit(OpKind::SubDD);
                    t.t = 'N';
                } else {
                    return fail("types incompatibles pour -");
                }
            }
            // Checked after each concatenation, so an over-long key fails at the operator that
            // makes it too wide.
            if (t.t == 'C' && t.width > mdx::kMaxCharKey)
                return fail("clé de plus de 100 caractères");
        }
    }

    bool unary(Type& t) {
        // Repeated signs nest: "--X" emits two Neg ops. A leading '+' emits nothing.
        if (eat('-')) {
            if (!unary(t)) return false;
            if (t.t != 'N') return fail("signe moins devant une valeur non numérique");
            emit(OpKind::Neg);
            return true;
        }
        eat('+');
        return primary(t);
    }

    bool number(double& v) {
        skip();
        size_t start = pos_;
        // Only digits and dots are scanned, no sign or exponent; readNumber decides whether a run
        // such as "1.2.3" is a valid number.
        while (pos_ < s_.size() &&
               (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
            ++pos_;
        if (start == pos_) return false;
        return readNumber(s_.substr(start, pos_ - start), v);
    }

    bool intArg(int& v) {
        // Accepts an integer constant up to 255 with an optional minus; the caller checks the real
        // range, so "STR(X,-3)" parses -3 and then fails the width check.
        bool neg = eat('-');
        double d;
        if (!number(d) || d != std::floor(d) || d > 255)
            return fail("argument de STR non constant");
        v = static_cast<int>(neg ? -d : d);
        return true;
    }

    bool primary(Type& t) {
        skip();
        if (pos_ >= s_.size()) return fail("expression incomplète");
        char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            if (!expr(t)) return false;
            if (!eat(')')) return fail("parenthèse fermante manquante");
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            double v;
            if (!number(v)) return fail("nombre illisible");
            KeyExpr::Op op(OpKind::NumLit);
            op.num = v;
            code_.push_back(op);
            t = {'N', 0};
            return true;
        }
        // Texts are delimited by quotes or by square brackets and have no escapes: they end at the
        // next closing character. An empty literal has width 0.
        if (c == '\'' || c == '"' || c == '[') {
            char close = c == '[' ? ']' : c;
            size_t end = s_.find(close, pos_ + 1);
            if (end == std::string_view::npos) return fail("texte sans fin");
            KeyExpr::Op op(OpKind::StrLit);
            op.str = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            t = {'C', static_cast<int>(op.str.size())};
            code_.push_back(op);
            return true;
        }
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_')
            return fail("terme inattendu");
        std::string name = ident();
        skip();
        // The alias before "->" is skipped without being checked; only the field name after it
        // counts.
        if (s_.substr(pos_, 2) == "->") {  // alias of the table itself
            pos_ += 2;
            skip();
            name = ident();
            if (name.empty()) return fail("nom de champ manquant après ->");
            return field(name, t);
        }
        if (eat('(')) return function(name, t);
        return field(name, t);
    }

    std::string ident() {
        size_t start = pos_;
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Names match case-insensitively and at exact length; the first matching field wins. F fields
    // are read as numbers; types other than C, N, F and D are rejected.
    bool field(const std::string& name, Type& t) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            const FieldDesc& f = fields_[i];
            if (f.name.size() != name.size() ||
                ::strncasecmp(f.name.c_str(), name.c_str(), name.size()) != 0)
                continue;
            KeyExpr::Op op(OpKind::FieldC);
            op.offset = f.offset;
            op.width = f.length;
            switch (f.type) {
                case 'C':
                    op.kind = OpKind::FieldC;
                    t = {'C', f.length};
                    break;
                case 'N':
                case 'F':
                    op.kind = OpKind::FieldN;
                    t = {'N', 0};
                    break;
                case 'D':
                    op.kind = OpKind::FieldD;
                    t = {'D', 0};
                    break;
                default:
                    return fail("champ " + f.name + " d'un type qui ne peut servir de clé");
            }
            singleFieldIndex_ = static_cast<int>(i);
            fieldsSeen_.push_back(static_cast<int>(i));
            code_.push_back(op);
            return true;
        }
        return fail("champ inconnu " + name);
    }

    // STR takes an optional width and decimals, defaulting to 10 and 0: STR(PRICE,8,2) yields text
    // of width 8. The other functions take exactly one argument; a comma there fails as a missing
    // closing parenthesis.
    bool function(const std::string& name, Type& t) {
        auto is = [&](const char* n) { return ::strcasecmp(name.c_str(), n) == 0; };
        Type a;
        if (is("STR")) {
            if (!expr(a)) return false;
            if (a.t != 'N') return fail("STR attend un nombre");
            int width = 10, decimals = 0;
            if (eat(',')) {
                if (!intArg(width)) return false;
                if (eat(',') && !intArg(decimals)) return false;
            }
            if (width < 1 || width > mdx::kMaxCharKey || decimals < 0 || decimals > 18)
                return fail("largeur de STR invalide");
            if (!eat(')')) return fail("parenthèse fermante manquante");
            KeyExpr::Op op(OpKind::Str);
            op.width = static_cast<uint16_t>(width);
            op.decimals = decimals;
            code_.push_back(op);
            t = {'C', width};
            return true;
        }
        if (!expr(a)) return false;
        if (!eat(')')) return fail("parenthèse fermante manquante");
        if (is("DTOS")) {
            if (a.t != 'D') return fail("DTOS attend une date");
            // When the argument's last op is a bare date field, that op is rewritten so evaluate
            // copies the stored digits instead of converting to a day number and back. An argument
            // such as D+1 ends in AddDN and keeps the Dtos op.
            if (code_.back().kind == OpKind::FieldD)
                code_.back().kind = OpKind::FieldDtos;
            else
                emit(OpKind::Dtos);
            t = {'C', 8};
            return true;
        }
        if (is("VAL")) {
            if (a.t != 'C') return fail("VAL attend un texte");
            emit(OpKind::Val);
            t = {'N', 0};
            return true;
        }
        if (is("UPPER")) {
            if (a.t != 'C') return fail("UPPER attend un texte");
            emit(OpKind::Upper);
            // UPPER keeps its argument's type and width, since it changes bytes in place.
            t = a;
            return true;
        }
        return fail("fonction " + name + " non prise en charge");
    }

    std::string_view s_;
    const std::vector<FieldDesc>& fields_;
    std::vector<KeyExpr::Op>& code_;
    size_t pos_ = 0;
    int singleFieldIndex_ = -1;
    std::string why_;
    int depth_ = 0;
    // Indexes of every field matched, in order, across the whole expression.
    std::vector<int> fieldsSeen_;
    // Snapshot of fieldsSeen_ taken when the first top-level operand is complete.
    std::vector<int> leadFields_;
    Type lead_;
};

// The number in a numeric field's text, as the field codec reads it ("-0.25E1"
// in an F field is -2.5); blank or unreadable text is 0.
double parseNumber(const char* p, size_t n) {
    while (n > 0 && (*p == ' ' || *p == '\0')) ++p, --n;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    double v = 0;
    if (n == 0 || !readNumber(std::string_view(p, n), v)) return 0;
    return v;
}

// VAL: the leading number of a text, 0 when there is none.
double leadingNumber(const char* p, size_t n) {
    // Takes spaces, an optional sign, digits and an optional fraction: "  12.5abc" reads "12.5" as
    // 12.5; "-x" and "." have no digit and give 0.
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    size_t start = i;
    if (i < n && (p[i] == '-' || p[i] == '+')) ++i;
    bool any = false;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, any = true;
    if (i < n && p[i] == '.') {
        ++i;
        while (i < n && p[i] >= '0' && p[i] <= '9') ++i, any = true;
    }
    if (!any) return 0;
    return parseNumber(p + start, i - start);
}

double dateOf(const uint8_t* p) {
    // Reads eight ASCII digits as year, month and day; any non-digit (a blank field's spaces) or
    // an impossible month or day gives NaN, else the Julian day number.
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return NAN;
        v[i] = p[i] - '0';
    }
    Date d{v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]};
    if (!d.valid()) return NAN;
    return static_cast<double>(d.julianDay());
}

// STR(v, width, decimals) into out (width bytes): the number as a field of
// that width and decimals stores it, '*' over the width when it does not fit.
void formatStr(double v, int width, int decimals, char* out) {
    char text[kNumberTextSize];
    const size_t n = writeNumber(v, decimals, text);
    const auto w = static_cast<size_t>(width);
    // n of 0 means writeNumber could not format the value. Otherwise the text is right-aligned:
    // four bytes of text in a width of 6 get two leading spaces.
    if (n == 0 || n > w) {
        std::memset(out, '*', w);
        return;
    }
    std::memset(out, ' ', w - n);
    std::memcpy(out + (w - n), text, n);
}

// ASCII lowercase letters and the bytes 0xE0 to 0xFE except 0xF7 move down by 32; four other bytes
// map to their listed partners; all other bytes stay as they are.
uint8_t upper1252(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
    switch (c) {
        case 0x9A:
            return 0x8A;
        case 0x9C:
            return 0x8C;
        case 0x9E:
            return 0x8E;
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

}  // namespace

KeyExpr::~KeyExpr() = default;

std::unique_ptr<KeyExpr> KeyExpr::parse(std::string_view text, const std::vector<FieldDesc>& fields,
                                        Codepage cp, std::string* why) {
    std::unique_ptr<KeyExpr> e(new KeyExpr);
    e->text_ = std::string(text);
    Type t;
    std::string reason;
    Parser p(text, fields, e->code_);
    // On any failure the result is null and, when why is given, the reason is written there.
    if (!p.run(t, e->singleField_, reason)) {
        if (why)
            *why =
                "expression de clé \"" + std::string(text) + "\" non prise en charge : " + reason;
        return nullptr;
    }
    e->type_ = t.t;
    // A leading field is recorded only for a text key whose first operand is text and reads a
    // single field.
    if (t.t == 'C' && p.leadingType().t == 'C' && p.leadingField() >= 0) {
        e->leadingField_ = p.leadingField();
        e->leadingWidth_ = static_cast<uint16_t>(p.leadingType().width);
    }
    if (t.t == 'C') {
        // A key of one empty literal has width 0 and is rejected here. Numeric and date keys take
        // their fixed lengths from the MDX format.
        if (t.width < 1 || t.width > mdx::kMaxCharKey) {
            if (why)
                *why = "expression de clé \"" + std::string(text) +
                       "\" : largeur de clé hors limites (1 à 100)";
            return nullptr;
        }
        e->length_ = static_cast<uint16_t>(t.width);
    } else {
        e->length_ = t.t == 'N' ? mdx::kNumericKeyLength : mdx::kDateKeyLength;
    }
    e->upperCp1252_ = cp == Codepage::Cp1252;
    // The evaluation stack's depth and the text the evaluation may write, at
    // most: known before any record is seen.
    std::vector<uint32_t> widths;
    size_t depth = 0, scratch = 0;
    for (const Op& op : e->code_) {
        uint32_t w = 0;
        switch (op.kind) {
            case OpKind::FieldC:
                w = op.width;
                break;
            case OpKind::StrLit:
                w = static_cast<uint32_t>(op.str.size());
                break;
            case OpKind::Str:
                widths.pop_back(), w = op.width;
                break;
            case OpKind::Dtos:
                widths.pop_back(), w = 8;
                break;
            case OpKind::FieldDtos:
                w = 8;
                break;
            case OpKind::Val:
            case OpKind::Upper:
            case OpKind::Neg:
                w = widths.back(), widths.pop_back();
                break;
            case OpKind::FieldN:
            case OpKind::FieldD:
            case OpKind::NumLit:
                break;
            default: {  // binary operators
                uint32_t b = widths.back();
                widths.pop_back();
                uint32_t a = widths.back();
                widths.pop_back();
                w = a + b;
                break;
            }
        }
        if (op.kind == OpKind::Val) w = 0;
        widths.push_back(w);
        depth = std::max(depth, widths.size());
        if (op.kind != OpKind::Val && op.kind != OpKind::Upper && op.kind != OpKind::Neg)
            scratch += w;
    }
    if (depth > kMaxStack) {
        if (why) *why = "expression de clé \"" + std::string(text) + "\" trop complexe";
        return nullptr;
    }
    // One byte more than the bound, so the buffer is never empty even for an expression that
    // writes no text.
    e->scratch_.assign(scratch + 1, '\0');
    return e;
}

// out must hold length_ bytes; blankDate replaces a blank date result. Every call on one KeyExpr
// writes into the same scratch buffer, so calls must not overlap.
void KeyExpr::evaluate(const uint8_t* record, uint8_t* out, double blankDate) const {
    struct Val {
        double n;
        uint32_t off;
        uint32_t len;
    };
    Val stack[kMaxStack];
    int sp = 0;
    char* s = scratch_.data();  // sized at parse time for the worst case
    uint32_t top = 0;
    // Appends n bytes at top and returns their offset. Text is never released during one
    // evaluation; top only grows, which is why parse sums every op's width.
    auto push = [&](const void* src, uint32_t n) {
        uint32_t off = top;
        std::memcpy(s + top, src, n);
        top += n;
        return off;
    };
    for (const Op& op : code_) {
        switch (op.kind) {
            case OpKind::FieldC:
                stack[sp].n = 0;
                stack[sp].len = op.width;
                // The field's raw bytes are copied, trailing spaces included.
                stack[sp++].off = push(record + op.offset, op.width);
                break;
            case OpKind::FieldN:
                stack[sp++] = {
                    parseNumber(reinterpret_cast<const char*>(record + op.offset), op.width), 0, 0};
                break;
            case OpKind::FieldD:
                stack[sp++] = {dateOf(record + op.offset), 0, 0};
                break;
            case OpKind::FieldDtos: {
                const uint8_t* p = record + op.offset;
                uint32_t off = push(p, 8);
                // A blank or invalid date becomes eight spaces; a valid one keeps its stored
                // digits.
                if (blank(dateOf(p))) std::memset(s + off, ' ', 8);
                stack[sp++] = {0, off, 8};
                break;
            }
            case OpKind::NumLit:
                stack[sp++] = {op.num, 0, 0};
                break;
            case OpKind::StrLit: {
                uint32_t n = static_cast<uint32_t>(op.str.size());
                stack[sp].n = 0;
                stack[sp].len = n;
                stack[sp++].off = push(op.str.data(), n);
                break;
            }
            case OpKind::AddC: {
                Val b = stack[--sp];
                Val& a = stack[sp - 1];
                // When b's text directly follows a's, a's span is extended with no copy. Otherwise
                // both are copied to the end: in "'X'+STR(VAL(NAME))" NAME's text lies between the
                // literal and STR's output, so the spans are not adjacent.
                if (a.off + a.len == b.off) {
                    a.len += b.len;
                } else {
                    uint32_t off = top;
                    std::memmove(s + top, s + a.off, a.len);
                    top += a.len;
                    std::memmove(s + top, s + b.off, b.len);
                    top += b.len;
                    a = {0, off, a.len + b.len};
                }
                break;
            }
            case OpKind::AddN: {
                double b = stack[--sp].n;
                stack[sp - 1].n += b;
                break;
            }
            case OpKind::SubN: {
                double b = stack[--sp].n;
                stack[sp - 1].n -= b;
                break;
            }
            case OpKind::AddDN:
            case OpKind::AddND: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // A blank on either side gives a blank date.
                a = blank(a) || blank(b) ? NAN : a + b;
                break;
            }
            case OpKind::SubDN: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // A blank date stays blank; the number is subtracted only from a real date.
                if (!blank(a)) a -= b;
                break;
            }
            case OpKind::SubDD: {
                double b = stack[--sp].n;
                double& a = stack[sp - 1].n;
                // A blank on either side gives 0 days rather than a blank.
                a = blank(a) || blank(b) ? 0 : a - b;
                break;
            }
            case OpKind::Neg:
                stack[sp - 1].n = -stack[sp - 1].n;
                break;
            case OpKind::Str: {
                double v = stack[sp - 1].n;
                // The text is written at the end of the buffer and the number on the stack is
                // replaced by its span.
                formatStr(v, op.width, op.decimals, s + top);
                stack[sp - 1] = {0, top, op.width};
                top += op.width;
                break;
            }
            case OpKind::Dtos: {
                double v = stack[sp - 1].n;
                // A blank value or a day number outside the range checked here gives eight spaces.
                // The cast truncates a fractional day: 2450000.7 becomes 2450000.
                if (blank(v) || v < 1721426 || v > 5373484) {
                    std::memset(s + top, ' ', 8);
                } else {
                    Date d = Date::fromJulianDay(static_cast<int64_t>(v));
                    char b[8] = {char('0' + d.year / 1000),    char('0' + d.year / 100 % 10),
                                 char('0' + d.year / 10 % 10), char('0' + d.year % 10),
                                 char('0' + d.month / 10),     char('0' + d.month % 10),
                                 char('0' + d.day / 10),       char('0' + d.day % 10)};
                    std::memcpy(s + top, b, 8);
                }
                stack[sp - 1] = {0, top, 8};
                top += 8;
                break;
            }
            case OpKind::Val: {
                Val a = stack[sp - 1];
                // The text stays in the buffer; only the stack slot becomes a number.
                stack[sp - 1] = {leadingNumber(s + a.off, a.len), 0, 0};
                break;
            }
            case OpKind::Upper: {
                Val a = stack[sp - 1];
                // Changes bytes in place; the span is always a copy in the buffer, so neither the
                // record nor a literal's stored text is altered.
                for (uint32_t i = 0; i < a.len; ++i) {
                    auto c = static_cast<uint8_t>(s[a.off + i]);
                    s[a.off + i] = static_cast<char>(
                        upperCp1252_ ? upper1252(c)
                                     : (c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c));
                }
                break;
            }
        }
    }
    // After the last op exactly one value remains. For a text key its span is length_ bytes long,
    // since parse tracked the same widths.
    const Val& r = stack[0];
    switch (type_) {
        case 'C':
            std::memcpy(out, s + r.off, length_);
            break;
        case 'N':
            encodeNumericKey(r.n, out);
            break;
        default:
            // A blank date result is replaced by the caller's blankDate before encoding.
            encodeDateKey(blank(r.n) ? blankDate : r.n, out);
            break;
    }
}

}  // namespace dbase
