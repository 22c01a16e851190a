#pragma once

#include "factory/CalibrationRegisters.h"

#include <QtGlobal>

// What the calibration keeps between its steps. The initial values are what
// Cancel writes back; every field starts at zero.
struct CalibrationState {
    qint32 OrigZS = 0, OrigFS = 0;
    float OrigKA = 0.0f, OrigKB = 0.0f;
    qint32 NewZS = 0, NewFS = 0;
    float NewKA = 0.0f, NewKB = 0.0f;
    quint16 FV1 = 0, FV1Probe = 0;
    quint16 FV2 = 0, FV2Probe = 0, FV2New = 0;
    quint16 FVZero = 0, FVZeroProbe = 0, FVZeroNew = 0;
    quint16 Target1 = 0, Target2 = 0;
    quint16 SpanMeasured = 0, SpanProbe = 0, SpanTarget = 0;
    double Ref1 = 0.0, Ref2 = 0.0;
    // The reference of the zero correction in bar and its wanted field value (no 16-bit limit).
    double RefZero = 0.0;
    qint32 TargetZero = 0;
};

// Secant step: the value that gives `target`, from the field value measured with
// `value` and the one measured with `value + probeStep`. Throws eRange with plain
// words when both measurements are equal (the register does not move the value).
double SecantValue(double value, double probeStep, double measured, double measuredWithProbe, double target);

// The three measurement steps. Each answers false at its first failure after an error box. A
// step that had written its register by then writes the value from before the step back and
// applies it (with a box of its own when that fails too), so a repeated step starts from the
// registers of its first try. Nothing computed is written unless it fits its register exactly.
bool MeasurePoint1(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
bool CorrectSpan(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
bool CorrectZero(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
