// The result record of the player host's barcode operations ("ipc_scanQRCode",
// "IpcScanQRCode"): the results found, each with its text, format code and centre.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantel_rpc {

struct QRScanResultItem {
  std::string data;
  int32_t format = 0;
  double centerX = 0;
  double centerY = 0;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(data, format, centerX, centerY);
  }
  bool operator==(const QRScanResultItem&) const = default;
};

struct QRScanResultRpc {
  std::vector<QRScanResultItem> results;  // on the wire: u64 count, then each item

  template <class Archive>
  void serialize(Archive& ar) {
    ar(results);
  }
  bool operator==(const QRScanResultRpc&) const = default;
};

}  // namespace vantel_rpc
