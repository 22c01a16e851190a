#pragma once

class UserPrompt;

// Waits `milliseconds`; with keepResponsive the window processes its messages
// (through `prompt`) while more than 10 ms remain. Throws eUtils for a negative time.
void Delay(UserPrompt* prompt, bool keepResponsive, double milliseconds);
