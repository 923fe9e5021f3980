// The GF(256) fields the 2D symbologies decode over, set up once for every
// test that needs one: the decoders' own field objects and the table-free
// reference code over the same field.
#pragma once

#include "barcode/core/common/GenericGF.h"
#include "barcode/core/common/Ref.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace testing {

// primitive: the field polynomial with its x^8 term; generatorBase: the
// exponent of the generator polynomial's first root.
struct Gf256Field {
    const char* name;
    int primitive;
    int generatorBase;
};

// QR Code's field, which the round code shares.
inline constexpr Gf256Field kQrField = {"QR", 0x011D, 0};
inline constexpr Gf256Field kDataMatrixField = {"DataMatrix", 0x012D, 1};

// The field object as the decoders build it. Throws when the field reports a
// failure, which fails the calling test.
Ref<GenericGF> makeField(const Gf256Field& field);

ReferenceReedSolomon referenceCode(const Gf256Field& field);

}  // namespace testing
}  // namespace bcode
