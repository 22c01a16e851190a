#pragma once

class tCANopenDMU;
class UserPrompt;

// Puts the user adjustment back to neutral after a factory calibration: input
// offset 0, scaling values at the range start and end (N-A1 V1: offset only;
// N-A1 up to 01.07: restore of the defaults with the communication parameters
// carried across). Every failed transfer gets its error box; it always runs to its end.
void ResetUserAdjustment(tCANopenDMU& dmu, UserPrompt& prompt);
