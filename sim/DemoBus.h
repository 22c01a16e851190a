#pragma once

#include "BusDescription.h"

namespace ksim {

// The built-in bus of the demo, as description text (also a starting point for
// a file of one's own: kestrel-sim --print-demo).
const char* demoBusText();
BusDescription demoBus();

} // namespace ksim
