#pragma once

#include <QDate>

#include <functional>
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
    // Access code, the offset, then the store question (text 151) and the reset. True only
    // when it was stored and the offset read back after the reset is the one written.
    bool writeZeroOffset(double bar);
    // Asks first (text 150); access code, auto zero, then the store question and the reset.
    // True only when it was stored and the node answers with its offset after the reset.
    bool autoZero();

    // One reference point of the two-point scaling (1 or 2). The first opens the access code;
    // a refused code is reported and the point still written. With `held`, the point is read
    // back after the write (the transmitter teaches it in: it holds a value of its own making),
    // nullopt when that read failed.
    bool writeScalingPoint(int point, double bar, std::optional<double>* held = nullptr);
    // Ends the scaling: text 123, the calibration dates (today, `next`) where the type keeps
    // them, store and reset. True only when the node answers with both points after the reset,
    // and with the values it held before it where they are given (so the store took);
    // otherwise a box says what the transmitter holds.
    bool completeScaling(const QDate& today, const QDate& next, std::optional<double> held1,
                         std::optional<double> held2);
    // Drops the scaling: text 126 and a reset so the transmitter forgets the points.
    void cancelScaling();

private:
    // Text 151: Yes stores; either way the node is reset, which drops what was not stored.
    // True when the change was stored and the node reset.
    bool storeOrDiscard();
    // After the reset: `read` (repeated while the node boots) must answer, and with `wanted`
    // (bar) where given; otherwise an error box, `notHeld` with its two lowest placeholders
    // filled with what is held and what was wanted.
    bool holds(const QString& notHeld, const std::function<quint8(double&, quint32&)>& read,
               std::optional<double> wanted);
    bool holdsZeroOffset(std::optional<double> wanted);

    tCANopenDMU& m_dmu;
    UserPrompt& m_prompt;
};
