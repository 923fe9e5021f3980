// The adapter log's file: one per process, opened with its first line, kept
// open until the process ends. Lines are UTF-16 code units, little-endian,
// without a byte-order mark.
//
// The file lies in the application-data folder's
// "Hollund/pelora/log/PeloraVantelAdapter/" and is named
// "PeloraVantelAdapter_YYYY_MM_DD_hh_mm_ss_N.log" from the local time and a
// counter: 0, or the next value while a file of the name exists. The folder
// is made one level deep; its parents must exist. The file is truncated and
// locked against other writers (flock) while it is open; a file that another
// process holds counts as one that cannot be created.
//
// Opening happens under the writer's lock, so two threads writing the first
// lines at once make one file. When no file can be made, the line is not
// written and the next line tries again.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "plugins/liveplayer/LocalTime.h"
#include "support/UniqueFd.h"

namespace liveplayer {

class AdapterLogFile {
 public:
  using FolderSource = std::string (*)();

  // `appData` names the application-data folder (empty: unknown); `now`
  // gives the local time for the file name.
  AdapterLogFile(FolderSource appData, LocalTimeSource now);
  AdapterLogFile(const AdapterLogFile&) = delete;
  AdapterLogFile& operator=(const AdapterLogFile&) = delete;

  // Writes one line with one write, opening the file first when none is
  // open. False when the line reached no file.
  bool write(std::u16string_view line);
  // Closes the file for good: later lines reach no file.
  void close();
  // The open file's path, or empty.
  std::string path() const;

  // The file name for a time and a counter; empty when the whole path would
  // not fit the 259-unit name buffer with its terminating zero.
  static std::string fileName(const std::string& folder, const LocalTime& time, int counter);

 private:
  bool openLocked();

  FolderSource appData_;
  LocalTimeSource now_;
  mutable std::mutex mutex_;
  support::UniqueFd fd_;
  std::string path_;
  bool closed_ = false;
};

// The process's own file (the application-data folder by its rule, the
// system's local time).
AdapterLogFile& processAdapterLogFile();
// Closes the process's file; registered to run at process exit.
void closeAdapterLogFile();

}  // namespace liveplayer
