// What the tests of the process log look at beyond its interface.
#pragma once

// Lines written since the last flush request.
int processLogLineCounter();
