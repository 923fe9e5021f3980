#include "nn/layers/core/DataReader.h"

namespace vorn {

DataReader::~DataReader() = default;

int DataReader::scan_value(const char*, void*) const { return 0; }

size_t DataReader::read_bytes(void*, size_t) const { return 0; }

size_t DataReader::borrow_bytes(size_t, const void**) const { return 0; }

DataReaderFromStdio::DataReaderFromStdio(FILE* file) : file_(file) {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int DataReaderFromStdio::scan_value(const char* format, void* out) const { return fscanf(file_, format, out); }
#pragma GCC diagnostic pop

size_t DataReaderFromStdio::read_bytes(void* buffer, size_t size) const { return fread(buffer, 1, size, file_); }

}  // namespace vorn
