/*
 * Answers size, precision and sign of a sample type from one constant table. Each lookup is
 * guarded by is_listed, so neither a negative code nor one past the last reaches the array.
 */
#include "vg3_types.h"

#include "qm_exception.h"

namespace Quillmark {

namespace {

struct DataTypeInfo {
    uint8_t bits;
    uint8_t precision;
    bool is_signed;
};

// The position is the code, so rows must keep their order: code 8, VG3_DATA_INT16, is {16, 15,
// true}, 15 bits beside the sign.
constexpr DataTypeInfo DATA_TYPES[VG3_DATA_TYPE_LAST + 1] = {
    {0, 0, false},   {8, 0, false},   {16, 0, false},  {24, 0, false},  {32, 0, false},
    {8, 8, false},   {8, 7, true},    {16, 16, false}, {16, 15, true},  {32, 32, false},
    {32, 31, true},  {64, 64, false}, {64, 63, true},  {32, 24, false}, {64, 48, false},
};

// Source location named by the unimplemented-type errors.
constexpr const char* TYPES_SOURCE = "vg3_types.cpp";
// Constants rather than __LINE__, so the error text stays the same when code here moves.
constexpr int BITS_LINE = 84;
constexpr int PRECISION_LINE = 119;

bool is_listed(int32_t data_type) { return data_type >= 0 && data_type <= VG3_DATA_TYPE_LAST; }

}  // namespace

uint32_t vg3_bits_per_sample(int32_t data_type) {
    if (!is_listed(data_type)) throw UnimplementedException(TYPES_SOURCE, BITS_LINE);
    return DATA_TYPES[data_type].bits;
}

// Code 3 has 24 bits: (24 + 7) / 8 = 3.
uint32_t vg3_bytes_per_sample(int32_t data_type) { return (vg3_bits_per_sample(data_type) + 7) / 8; }

uint32_t vg3_precision(int32_t data_type) {
    if (!is_listed(data_type)) throw UnimplementedException(TYPES_SOURCE, PRECISION_LINE);
    return DATA_TYPES[data_type].precision;
}

bool vg3_is_signed(int32_t data_type) { return is_listed(data_type) && DATA_TYPES[data_type].is_signed; }

}  // namespace Quillmark
