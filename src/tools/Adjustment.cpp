/*
 * Runs the operator's zero-offset, auto-zero and two-point scaling adjustments on a transmitter
 * through tCANopenDMU and reports every failure through UserPrompt. A change opens the calibration
 * access code and writes the value. It then goes through a store and an NMT reset. holds reads the
 * value back after the reset through ReadAfterReset. The reset drops anything unstored, so a
 * matching read-back shows the store took.
 */
#include "tools/Adjustment.h"

#include "app/ResourceHandler.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/CalibrationDates.h"
#include "tools/ReadBack.h"
#include "transmitter/CANopenDMU.h"

std::optional<double> AdjustmentProcedures::readZeroOffset()
{
    double bar = 0.0;
    quint32 status = 0;
    // Any nonzero DMU result counts as failure; the status read here is not shown.
    if (m_dmu.ReadZeroOffset(bar, status) != 0) {
        m_prompt.error(tr_id(Text::ReadZeroOffsetFailed));
        return std::nullopt;
    }
    return bar;
}

bool AdjustmentProcedures::storeOrDiscard()
{
    bool stored = false;
    // Any answer but Yes skips the store, yet the reset below still runs and so drops the unstored
    // change.
    if (m_prompt.confirmYesCancel(tr_id(Text::ConfirmStoreAndReset)) == UserPrompt::Answer::Yes) {
        quint32 returned = 0, status = 0;
        stored = m_dmu.StoreParameters(returned, status) == 0;
        if (!stored)
            m_prompt.error(tr_id(Text::StoreParametersFailed));
    }
    // The reset runs even after a failed store. A failed reset returns false whatever the store
    // did.
    if (m_dmu.NMTResetNode() != 0) {
        m_prompt.error(tr_id(Text::ResetNodeFailed));
        return false;
    }
    return stored;
}

bool AdjustmentProcedures::holds(const QString& notHeld, const std::function<quint8(double&, quint32&)>& read,
                                 std::optional<double> wanted)
{
    double held = 0.0;
    quint32 status = 0;
    quint8 result = 0;
    // If an eKestrel comes out of the read, the type lacks the object and the check passes unread.
    try {
        result = ReadAfterReset([&] { return read(held, status); });
    } catch (const eKestrel&) {
        return true; // a type without the object: the confirmation is all there is
    }
    // The node answered but the read failed. ErrorText builds the reason from the result, the last
    // transfer data and the status.
    if (result != 0) {
        m_prompt.error(localText("Nach dem Reset konnte nicht zurückgelesen werden, was der Transmitter hält: ",
                                 "After the reset, what the transmitter holds could not be read back: ")
                       + m_dmu.ErrorText(result, m_dmu.LastTransferData(), status));
        return false;
    }
    // The values are compared only when one is wanted, and SameAdjustment judges the match. %1
    // gets what is held and %2 what was wanted.
    if (wanted && !SameAdjustment(m_dmu, *wanted, held)) {
        m_prompt.error(QString(notHeld).arg(AdjustmentValueText(m_dmu, held), AdjustmentValueText(m_dmu, *wanted)));
        return false;
    }
    return true;
}

bool AdjustmentProcedures::holdsZeroOffset(std::optional<double> wanted)
{
    return holds(localText("Der Transmitter hält eine Nullpunktkorrektur von %1, nicht %2!",
                           "The transmitter holds a zero offset of %1, not %2!"),
                 [&](double& v, quint32& st) { return m_dmu.ReadZeroOffset(v, st); }, wanted);
}

bool AdjustmentProcedures::writeZeroOffset(double bar)
{
    quint32 returned = 0, status = 0;
    if (m_dmu.WriteCalibrationAccessCode(returned, status) != 0) {
        m_prompt.error(tr_id(Text::CalibrationAccessFailed));
        return false;
    }
    if (m_dmu.WriteZeroOffset(bar, returned, status) != 0) {
        m_prompt.error(tr_id(Text::WriteAccessFailed));
        return false;
    }
    // Short-circuit: the read-back runs only after a successful store and reset, and it checks for
    // the bar value just written.
    return storeOrDiscard() && holdsZeroOffset(bar);
}

bool AdjustmentProcedures::autoZero()
{
    // Any answer but Ok ends the procedure before anything is sent to the node.
    if (m_prompt.informationOkCancel(tr_id(Text::ConfirmAutoZero)) != UserPrompt::Answer::Ok)
        return false;
    quint32 returned = 0, status = 0;
    if (m_dmu.WriteCalibrationAccessCode(returned, status) != 0) {
        m_prompt.error(tr_id(Text::CalibrationAccessFailed));
        return false;
    }
    if (m_dmu.AutoZero(returned, status) != 0) {
        m_prompt.error(tr_id(Text::AutoZeroFailed));
        return false;
    }
    // What auto zero sets is the transmitter's to compute: the node must answer with it.
    return storeOrDiscard() && holdsZeroOffset(std::nullopt);
}

bool AdjustmentProcedures::writeScalingPoint(int point, double bar, std::optional<double>* held)
{
    // Any point other than 2 is handled as point 1: it opens the access code and writes scaling 1.
    const bool second = point == 2;
    quint32 returned = 0, status = 0;
    // A refused access code only brings an error box. The write is still tried, and its result
    // decides.
    if (!second && m_dmu.WriteCalibrationAccessCode(returned, status) != 0)
        m_prompt.error(tr_id(Text::CalibrationAccessFailed));
    const quint8 result =
        second ? m_dmu.WriteInputScaling2(bar, returned, status) : m_dmu.WriteInputScaling1(bar, returned, status);
    if (result != 0) {
        m_prompt.error(tr_id(second ? Text::WriteScalingPoint2Failed : Text::WriteScalingPoint1Failed));
        return false;
    }
    if (held) {
        // A teach-in: what the transmitter made of the point, for the read-back after the store.
        double value = 0.0;
        *held = m_dmu.ReadInputScaling(point, value, status) == 0 ? std::optional<double>(value) : std::nullopt;
    }
    return true;
}

bool AdjustmentProcedures::completeScaling(const QDate& today, const QDate& next, std::optional<double> held1,
                                           std::optional<double> held2)
{
    // Here the store runs without a question, unlike storeOrDiscard.
    m_prompt.information(tr_id(Text::WillStoreParameters));
    // A type without stored dates still gets its store and reset.
    if (HasCalibrationDates(m_dmu.Type))
        WriteCalibrationDates(m_dmu, m_prompt, today, next);
    quint32 returned = 0, status = 0;
    const bool stored = m_dmu.StoreParameters(returned, status) == 0;
    if (!stored)
        m_prompt.error(tr_id(Text::StoreParametersFailed));
    // The reset follows even a failed store, so unstored points are dropped. A failed store ends
    // in false only after a successful reset.
    if (m_dmu.NMTResetNode() != 0) {
        m_prompt.error(tr_id(Text::ResetNodeFailed));
        return false;
    }
    if (!stored)
        return false;
    // Index point - 1 picks held1 for point 1 and held2 for point 2. A nullopt only checks that
    // the node answers.
    const std::optional<double> wanted[] = {held1, held2};
    for (int point = 1; point <= 2; ++point) {
        // Only %1 is filled here, with the point number. %2 and %3 are then the lowest
        // placeholders, and holds fills them with the held and the wanted value.
        const QString text =
            localText("Der Transmitter hält nach dem Reset %2 als Kalibrierpunkt %1, nicht %3 wie davor: das "
                      "Speichern hat nicht gewirkt!",
                      "After the reset the transmitter holds %2 as calibration point %1, not %3 as before it: the "
                      "store did not take!")
                .arg(point);
        // The first point that fails ends the loop, so point 2 is not read after point 1 fails.
        if (!holds(text, [&](double& v, quint32& st) { return m_dmu.ReadInputScaling(point, v, st); }, wanted[point - 1]))
            return false;
    }
    return true;
}

void AdjustmentProcedures::cancelScaling()
{
    // No store comes before this reset, so the written points are lost. A failed reset only brings
    // an error box.
    m_prompt.information(tr_id(Text::ResetToDiscardChanges));
    if (m_dmu.NMTResetNode() != 0)
        m_prompt.error(tr_id(Text::DiscardResetFailed));
}
