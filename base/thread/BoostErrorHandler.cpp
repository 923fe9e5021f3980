/*
 * Logs a caught exception's text as one fatal record, or does nothing when that level is off, then
 * returns.
 */
#include "base/thread/BoostErrorHandler.h"

#include "base/log/HLogger.h"
#include "base/log/LogCore.h"

namespace halden::comm {

void onBoostError(const std::exception& e) {
  if (!hlogIsEnabledFor(kLevelFatal)) return;
  HLogger logger(kLevelFatal, "halden::comm", "boost_exception", "halden_boost::throw_exception", 27);
  logger.format("boost exception:%_", {HLogArg(e.what())});
}

}  // namespace halden::comm
