#pragma once

#include "tools/ProcedureStep.h"

#include <QDate>

class tCANopenDMU;
class UserPrompt;
enum class DmuType : quint8;

// Where a transmitter type keeps its calibration dates.
bool HasCalibrationDates(DmuType type);
bool HasNextCalibrationDate(DmuType type);
bool CalibrationDatesWithDay(DmuType type); // else month precision ("MM.yyyy")

// Reads the last and next calibration date. Zero days or months are taken as 1 with
// one information box; unreadable dates become 1 January 1970 with an error box.
// Throws eCANopen "Unknown DMU-Type!" for a type that stores no dates.
// `step` is asked before each exchange; false when it ended the read (dates untouched, no box).
bool ReadCalibrationDates(tCANopenDMU& dmu, UserPrompt& prompt, QDate& last, QDate& next,
                          const ProcedureStep& step = {});
// Writes both dates (the next one only where the type stores it); every write is
// attempted, failures end in one error box. Throws like ReadCalibrationDates.
// `step` is asked before each exchange; false when it ended the write (no box).
bool WriteCalibrationDates(tCANopenDMU& dmu, UserPrompt& prompt, const QDate& last, const QDate& next,
                           const ProcedureStep& step = {});
// The exchanges of a read and of a write for the type.
int CalibrationDateReads(DmuType type);
int CalibrationDateWrites(DmuType type);
