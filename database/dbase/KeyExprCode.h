// The compiled form of a key expression, shared by its parser
// (KeyExprParser.cpp) and its evaluator (KeyExprEvaluator.cpp): a postfix
// program of operations over a stack of values, each a number (dates as
// Julian days, a blank date as NaN) or a run of text in a scratch buffer.
// Not for use outside these two files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/dbase/KeyExpr.h"

namespace dbase {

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

struct KeyExpr::Op {
    explicit Op(OpKind k) : kind(k) {}
    OpKind kind;
    uint32_t offset = 0;  // field offset in the record
    uint16_t width = 0;   // field width, or STR width
    int decimals = 0;     // STR decimals
    double num = 0;
    std::string str;
};

// The deepest evaluation stack a parsed expression may need.
constexpr size_t kMaxKeyExprStack = 32;

}  // namespace dbase
