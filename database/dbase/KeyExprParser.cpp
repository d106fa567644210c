// The parser of key expressions: a recursive descent over the text that
// checks types and widths as it goes and emits the postfix program
// (KeyExprCode.h) the evaluator runs.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "database/dbase/KeyExpr.h"
#include "database/dbase/KeyExprCode.h"
#include "database/dbase/MdxFormat.h"

namespace dbase {

namespace {

// Static type of a subexpression: 'C' for text, 'N' for number and 'D' for date. `width` is only
// kept up to date for 'C', where concatenation adds the widths of both sides.
struct Type {
    char t = 'N';
    int width = 0;  // character results
};

// A single pass over s_ that appends ops to the caller's code_ in postfix order. Each operand is
// emitted before the operator that uses it, so the evaluator needs no precedence rules. When
// something fails, why_ keeps the first message recorded.
class Parser {
  public:
    Parser(std::string_view s, const std::vector<FieldDesc>& fields, std::vector<KeyExpr::Op>& code)
        : s_(s), fields_(fields), code_(code) {}

    // Succeeds only if one expression uses up the whole text, apart from surrounding blanks;
    // leftover text is reported by its first character.
    bool run(Type& result, int& singleField, std::string& why) {
        skip();
        size_t start = pos_;
        if (!expr(result)) {
            why = why_;
            return false;
        }
        skip();
        if (pos_ != s_.size()) {
            why = "caractère inattendu '" + std::string(1, s_[pos_]) + "'";
            return false;
        }
        singleField = -1;
        // singleField is set only when the program is a single field load. For example, "NAME"
        // gives one FieldC op and the index of NAME, while "UPPER(NAME)" or "DTOS(D)" give -1.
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
        // leadFields_ holds every field read while parsing the first operand. The method returns a
        // field only if all of those entries are the same field: "NAME+CITY" gives NAME, "(A+A)+B"
        // gives A, and "(A+B)+C" gives -1.
        for (int f : leadFields_)
            if (f != leadFields_.front()) return -1;
        return leadFields_.empty() ? -1 : leadFields_.front();
    }
    const Type& leadingType() const { return lead_; }

  private:
    void skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // Only the first failure is kept, so a caller's more general message cannot overwrite the
    // specific one recorded deeper in the recursion.
    bool fail(const std::string& w) {
        if (why_.empty()) why_ = w;
        return false;
    }
    // Skips blanks before testing, so peek and eat accept spaces around punctuation.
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

    // Additive level, left-associative. The type rules are: C+C concatenates, N±N stays N, D+N,
    // N+D and D-N give D, and D-D gives N. Any other pair fails. For example, "DUE - SENT" with
    // two date fields gives a number.
    bool expr(Type& t) {
        // The guard decrements depth_ on every return path, failures included. This keeps the
        // depth_ == 1 test correct for later calls.
        struct Depth {
            int& d;
            ~Depth() { --d; }
        } depth{++depth_};
        const bool whole = depth_ == 1;
        if (!unary(t)) return false;
        // This runs only at the outermost level, once the first unary operand is parsed. A
        // parenthesised first operand counts as one operand, with all the fields it reads.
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
            // The width is checked after every operator. Two 60-character fields joined by +
            // already exceed the limit at that operator.
            if (t.t == 'C' && t.width > mdx::kMaxCharKey)
                return fail("clé de plus de 100 caractères");
        }
    }

    // Prefix minus may repeat ("--X") and applies only to numbers. A prefix plus is accepted and
    // emits nothing.
    bool unary(Type& t) {
        if (eat('-')) {
            if (!unary(t)) return false;
            if (t.t != 'N') return fail("signe moins devant une valeur non numérique");
            emit(OpKind::Neg);
            return true;
        }
        eat('+');
        return primary(t);
    }

    // Takes a run of digits and dots, without sign or exponent. Whether text such as "1.2.3" is a
    // number is left to readNumber.
    bool number(double& v) {
        skip();
        size_t start = pos_;
        while (pos_ < s_.size() &&
               (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
            ++pos_;
        if (start == pos_) return false;
        return readNumber(s_.substr(start, pos_ - start), v);
    }

    // A constant integer argument for STR, with an optional minus sign. Fractions and values above
    // 255 fail here. Negative values get through and are rejected by the range check in
    // function().
    bool intArg(int& v) {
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
        // Quotes and brackets have no escape: the first matching closing character ends the
        // literal. Its width is the length of its contents, so '' gives width 0.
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
        // Whatever precedes "->" is skipped unchecked; only the name after the arrow is looked up
        // as a field.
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

    // Returns an empty string when the current character cannot start a name.
    std::string ident() {
        size_t start = pos_;
        while (pos_ < s_.size() &&
               (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
            ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Names match case-insensitively and must have the same length; the first match wins. Type 'F'
    // is read as a number. Any other field type cannot be part of a key.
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
            // Overwritten by each field read. run() uses it only when the whole program is this
            // one op.
            singleFieldIndex_ = static_cast<int>(i);
            fieldsSeen_.push_back(static_cast<int>(i));
            code_.push_back(op);
            return true;
        }
        return fail("champ inconnu " + name);
    }

    // STR is handled first because its optional width and decimals come after the expression,
    // before ')'. For example, STR(AMOUNT,8,2) emits Str with width 8 and 2 decimals and types as
    // C width 8. Without the extra arguments the width is 10 and there are no decimals.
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
        // The other functions take exactly one argument. It is parsed before the name is checked,
        // so errors inside the argument are reported before an unknown function name.
        if (!expr(a)) return false;
        if (!eat(')')) return fail("parenthèse fermante manquante");
        if (is("DTOS")) {
            if (a.t != 'D') return fail("DTOS attend une date");
            // DTOS applied directly to a date field is folded into that field's op, giving a
            // single FieldDtos op instead of two ops.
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
            // UPPER keeps the text width of its argument.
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
    std::vector<int> fieldsSeen_;
    std::vector<int> leadFields_;
    Type lead_;
};

}  // namespace

KeyExpr::~KeyExpr() = default;

std::unique_ptr<KeyExpr> KeyExpr::parse(std::string_view text, const std::vector<FieldDesc>& fields,
                                        Codepage cp, std::string* why) {
    std::unique_ptr<KeyExpr> e(new KeyExpr);
    e->text_ = std::string(text);
    Type t;
    std::string reason;
    Parser p(text, fields, e->code_);
    if (!p.run(t, e->singleField_, reason)) {
        if (why)
            *why =
                "expression de clé \"" + std::string(text) + "\" non prise en charge : " + reason;
        return nullptr;
    }
    // A leading field and width are recorded only when the whole key and its first operand are
    // both text and that operand reads one field. For example, "NAME+STR(N,5)" records NAME and
    // NAME's length.
    e->type_ = t.t;
    if (t.t == 'C' && p.leadingType().t == 'C' && p.leadingField() >= 0) {
        e->leadingField_ = p.leadingField();
        e->leadingWidth_ = static_cast<uint16_t>(p.leadingType().width);
    }
    if (t.t == 'C') {
        // A width of 0 can only come from an empty literal such as ''; it is rejected here like an
        // oversized width.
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
    // Replays the program on a stack of widths. depth is the largest stack size reached. scratch
    // is the sum of the widths pushed by every op other than Val, Upper and Neg. For example,
    // "A+B" with two 10-character fields pushes 10 and 10, then AddC pushes 20: depth 2 and
    // scratch 40.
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
                // Str and Dtos replace their operand with a fixed-width text. Val, Upper and Neg
                // below pass their operand's width on; Val's result is then set to 0.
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
            // Every binary op pushes the sum of its operands' widths. For numeric and date
            // operands this sum is 0.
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
    if (depth > kMaxKeyExprStack) {
        if (why) *why = "expression de clé \"" + std::string(text) + "\" trop complexe";
        return nullptr;
    }
    // One byte more than the computed scratch total.
    e->scratch_.assign(scratch + 1, '\0');
    return e;
}

}  // namespace dbase
