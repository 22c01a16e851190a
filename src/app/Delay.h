#pragma once

#include <functional>

class UserPrompt;

// Waits `milliseconds`; with keepResponsive the window processes its messages (through
// `prompt`) every 5 ms while more than 10 ms remain. The time is slept, never spun: in
// `sleep` (microseconds) when given, so a caller can sleep on the bus, else in the thread.
// Throws eUtils for a negative time.
void Delay(UserPrompt* prompt, bool keepResponsive, double milliseconds,
           const std::function<void(int micros)>& sleep = {});
