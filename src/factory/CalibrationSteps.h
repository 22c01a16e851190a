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
    // What the span step's reading at point 2 must show with the new span value: the wanted value
    // plus the offset point 1 shows with it (the zero step removes that offset).
    qint32 FV2Expected = 0;
};

// How far an as-left reading may lie from its wanted value, in digits: what the procedure can
// reach with readings of +-1 digit noise (derived and checked against the simulated sensor in the
// factory tests). `lower`: the reading after the zero step; `upper`: the one after the span step.
struct AsLeftTolerance {
    double lower, upper;
};
AsLeftTolerance AsLeftToleranceOf(DmuType type);
AsLeftTolerance AsLeftToleranceOf(bool integerRegisters);
// How far the zero step's first reading may lie from what the span step predicts for its
// reference: 10 % of the span.
constexpr int kZeroPlausibilityDigits = 5000;

// Secant step: the value that gives `target`, from the field value measured with
// `value` and the one measured with `value + probeStep`. Throws eRange with plain
// words when both measurements are equal (the register does not move the value).
double SecantValue(double value, double probeStep, double measured, double measuredWithProbe, double target);

// The three measurement steps. Each first writes and applies the registers its arithmetic starts
// from (point 1 and span: the initial values; zero: the initial zero value under the new span
// value) and measures nothing when that fails. Each answers false at its first failure after an
// error box; a step that had written its register by then writes the value from before the step
// back and applies it (with a box of its own when that fails too). Nothing computed is written
// unless it fits its register exactly. The span and zero steps read the transmitter after their
// write and refuse (and write back) a reading outside the as-left tolerance; the zero step also
// refuses, before its probe, a reading far from what the span step predicts.
bool MeasurePoint1(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
bool CorrectSpan(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
bool CorrectZero(CalibrationLink& link, CalibrationState& state, double reference, quint8 unitIndex);
