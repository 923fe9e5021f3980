/*
 * Builds the decoders' field and the reference code from the same polynomial and generator base,
 * so that results from the two can be compared.
 */
#include "barcode/testing/GaloisFields.h"

#include <stdexcept>
#include <string>

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace testing {

Ref<GenericGF> makeField(const Gf256Field& field) {
    ErrorHandler err;
    Ref<GenericGF> made(new GenericGF(field.primitive, 256, field.generatorBase, err));
    // The constructor reports failure through err, so it is checked before the field is returned.
    if (err.failed()) {
        throw std::logic_error(std::string("the ") + field.name + " field: " + err.getErrorMessage());
    }
    return made;
}

ReferenceReedSolomon referenceCode(const Gf256Field& field) {
    return ReferenceReedSolomon(field.primitive, field.generatorBase);
}

}  // namespace testing
}  // namespace bcode
