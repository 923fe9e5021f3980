// The process-wide switch of the adapter log: off at start, turned on only by
// the SDK loader's construction when the marker file exists. Callers test it
// before they build a log line's arguments.
#pragma once

namespace liveplayer {

bool adapterLogOn();
void turnAdapterLogOn();

}  // namespace liveplayer
