#pragma once

#include <QStringList>

#include <array>
#include <functional>

class tCANopenDMU;
class UserPrompt;

// The 76 lines of the field listing of a 256-byte EEPROM image of the N-A2, K5110, K5120,
// RTX-1 and K5140 transmitters: factory part, then user part.
QStringList EepromListingLines(const std::array<quint8, 256>& image);

// Reads 0x20FF/0..255 (pending messages processed before each read when `prompt` is given)
// and returns one failure line per byte that could not be read ("... an Adr. s"), then the
// listing, in which such a byte counts as 0. Throws eCANopen "im Moment nur N-A2" for
// the other types, before reading. `before(s)`, when given, runs before each read; when it
// answers false the loop ends there and only the failure lines so far come back (no listing
// of half an image).
QStringList BuildEepromListing(tCANopenDMU& dmu, UserPrompt* prompt,
                               const std::function<bool(int subindex)>& before = {});
