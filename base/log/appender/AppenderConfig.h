// How the log appender is opened.
#pragma once

#include <string>

enum AppenderMode : int {
  kAppenderAsync = 0,  // records collect in the block buffer; a flush thread writes blocks
  kAppenderSync = 1,   // every record is written to the file at once, as plain text
};

enum CompressMode : int {
  kCompressZlib = 0,  // raw deflate blocks
  kCompressZstd = 1,  // Zstandard blocks
};

struct AppenderConfig {
  AppenderMode mode = kAppenderAsync;
  std::string logDir;      // directory of the log files; must not be empty
  std::string namePrefix;  // first part of every file name
  std::string pubKey;      // server public key, 128 hex characters; anything else: no encryption
  CompressMode compressMode = kCompressZlib;
  int compressLevel = 6;   // Zstandard level (deflate always uses 9)
  std::string cacheDir;    // optional; holds the mapped cache file and, when caching, the log files
  int cacheDays = 0;       // days files stay in the cache directory; 0 = no caching period
};
