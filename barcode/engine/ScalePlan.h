#pragma once

#include <string>
#include <vector>

#include "barcode/engine/OvrinPackage.h"
#include "barcode/engine/OvrinTuning.h"

// Gives every package its scale steps: small packages 1 then 2, the others
// 0.5 and 1 (half size first for large ones that are not one-dimensional).
// Either rule may be switched off in `tuning`.
void planScaleSteps(std::vector<OvrinProcessPackage>& packages, const OvrinTuning& tuning);

// The package's scales in the shortest decimal form joined by "|" ("1|0.5").
std::string stepText(const std::vector<ScaleStep>& steps);
