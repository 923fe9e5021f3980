/*
 * Creates arrays and maps with nothrow new, giving null when the object's memory cannot be
 * allocated.
 */
#include "media/api/RkUtilsFactory.h"

#include <new>

#include "media/api/RkArray.h"
#include "media/api/RkMap.h"

IRkArray* RkUtilsFactory::CreateArray() { return new (std::nothrow) RkArray(); }

IRkMap* RkUtilsFactory::CreateMap() { return new (std::nothrow) RkMap(); }
