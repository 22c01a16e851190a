#pragma once

#include <QDate>

#include <optional>

class tCANopenDMU;
class UserPrompt;

// The operator's adjustment of a transmitter: input offset, auto zero and the two-point input
// scaling. Every box goes through the prompt; values are in bar.
class AdjustmentProcedures {
public:
    AdjustmentProcedures(tCANopenDMU& dmu, UserPrompt& prompt) : m_dmu(dmu), m_prompt(prompt) {}

    // The zero offset, or nothing after error text 145.
    std::optional<double> readZeroOffset();
    // Access code, the offset, then the store question (text 151) and the reset.
    bool writeZeroOffset(double bar);
    // Asks first (text 150); access code, auto zero, then the store question and the reset.
    bool autoZero();

    // One reference point of the two-point scaling (1 or 2). The first opens the access code;
    // a refused code is reported and the point still written.
    bool writeScalingPoint(int point, double bar);
    // Ends the scaling: text 123, the calibration dates (today, `next`) where the type keeps
    // them, store and reset.
    void completeScaling(const QDate& today, const QDate& next);
    // Drops the scaling: text 126 and a reset so the transmitter forgets the points.
    void cancelScaling();

private:
    // Text 151: Yes stores; either way the node is reset, which drops what was not stored.
    void storeOrDiscard();

    tCANopenDMU& m_dmu;
    UserPrompt& m_prompt;
};
