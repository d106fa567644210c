// dBase key expressions: parsed once against a table's fields, then
// evaluated on record bytes to give index keys.
//
// Understood: field names (optionally "ALIAS->FIELD"), numbers, quoted
// strings, parentheses, + (concatenation of texts, sum of numbers, date plus
// days), - (numbers, date minus days, date minus date), unary minus, and the
// functions STR(n[,width[,decimals]]), DTOS(d), VAL(c), UPPER(c). The result
// of a character expression has a fixed width (the sum of its parts); that
// width is the key length. Anything else is refused: an index whose
// expression we cannot evaluate is never maintained by guesswork.
//
// Values follow dBase: a blank numeric field is 0, a blank date stays blank
// (DTOS gives 8 blanks), VAL reads the leading number of a text (0 when
// none), STR rounds half away from zero and fills its width with '*' when
// the number does not fit (or has 20 digits or more before the point).
// Numbers are read and written as the field codec does (readNumber and
// writeNumber in FieldCodec.h), never by the process's locale: the same
// record gives the same key in every program and under every locale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/dbase/Codepage.h"
#include "database/dbase/FieldCodec.h"

namespace dbase {

class KeyExpr {
  public:
    // Parses text for a table with these fields. Returns nullptr, and the
    // reason in French in *why, when the expression is not one we evaluate
    // (unknown function or field, a logical or memo field, a type mismatch,
    // a character result wider than 100 or empty).
    static std::unique_ptr<KeyExpr> parse(std::string_view text,
                                          const std::vector<FieldDesc>& fields, Codepage cp,
                                          std::string* why);
    ~KeyExpr();

    const std::string& text() const { return text_; }
    // 'C', 'N' or 'D'.
    char keyType() const { return type_; }
    // The key length: the width of a character result, 12 for numbers, 8
    // for dates.
    uint16_t keyLength() const { return length_; }
    // The field index when the expression is one field of the table, else -1.
    int singleField() const { return singleField_; }
    // For a character key whose first part (the first operand of the whole
    // expression: "STR(99999999-VAL(DTOS(KM_DATE)),8)" of
    // "STR(99999999-VAL(DTOS(KM_DATE)),8)+STR(KM_BUS_ID,11)") reads one field
    // only: that field, and the part's width; -1 and 0 otherwise.
    int leadingField() const { return leadingField_; }
    uint16_t leadingWidth() const { return leadingWidth_; }

    // Writes the key of the record (its stored bytes, flag first) into out,
    // keyLength() bytes. blankDate is the value a blank date key gets.
    // Never throws: unreadable stored values count as blank.
    void evaluate(const uint8_t* record, uint8_t* out, double blankDate) const;

    struct Op;

  private:
    KeyExpr() = default;
    std::string text_;
    char type_ = 'C';
    uint16_t length_ = 0;
    int singleField_ = -1;
    int leadingField_ = -1;
    uint16_t leadingWidth_ = 0;
    bool upperCp1252_ = true;
    std::vector<Op> code_;         // postfix
    mutable std::string scratch_;  // sized by parse() for the worst case
};

}  // namespace dbase
