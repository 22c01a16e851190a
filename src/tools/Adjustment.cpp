#include "tools/Adjustment.h"

#include "app/ResourceHandler.h"
#include "common/UserPrompt.h"
#include "tools/CalibrationDates.h"
#include "transmitter/CANopenDMU.h"

std::optional<double> AdjustmentProcedures::readZeroOffset()
{
    double bar = 0.0;
    quint32 status = 0;
    if (m_dmu.ReadZeroOffset(bar, status) != 0) {
        m_prompt.error(tr_id(Text::ReadZeroOffsetFailed));
        return std::nullopt;
    }
    return bar;
}

void AdjustmentProcedures::storeOrDiscard()
{
    if (m_prompt.confirmYesCancel(tr_id(Text::ConfirmStoreAndReset)) == UserPrompt::Answer::Yes) {
        quint32 returned = 0, status = 0;
        if (m_dmu.StoreParameters(returned, status) != 0)
            m_prompt.error(tr_id(Text::StoreParametersFailed));
    }
    if (m_dmu.NMTResetNode() != 0)
        m_prompt.error(tr_id(Text::ResetNodeFailed));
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
    storeOrDiscard();
    return true;
}

bool AdjustmentProcedures::autoZero()
{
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
    storeOrDiscard();
    return true;
}

bool AdjustmentProcedures::writeScalingPoint(int point, double bar)
{
    const bool second = point == 2;
    quint32 returned = 0, status = 0;
    if (!second && m_dmu.WriteCalibrationAccessCode(returned, status) != 0)
        m_prompt.error(tr_id(Text::CalibrationAccessFailed));
    const quint8 result =
        second ? m_dmu.WriteInputScaling2(bar, returned, status) : m_dmu.WriteInputScaling1(bar, returned, status);
    if (result != 0) {
        m_prompt.error(tr_id(second ? Text::WriteScalingPoint2Failed : Text::WriteScalingPoint1Failed));
        return false;
    }
    return true;
}

void AdjustmentProcedures::completeScaling(const QDate& today, const QDate& next)
{
    m_prompt.information(tr_id(Text::WillStoreParameters));
    // A type without stored dates still gets its store and reset.
    if (HasCalibrationDates(m_dmu.Type))
        WriteCalibrationDates(m_dmu, m_prompt, today, next);
    quint32 returned = 0, status = 0;
    if (m_dmu.StoreParameters(returned, status) != 0)
        m_prompt.error(tr_id(Text::StoreParametersFailed));
    if (m_dmu.NMTResetNode() != 0)
        m_prompt.error(tr_id(Text::ResetNodeFailed));
}

void AdjustmentProcedures::cancelScaling()
{
    m_prompt.information(tr_id(Text::ResetToDiscardChanges));
    if (m_dmu.NMTResetNode() != 0)
        m_prompt.error(tr_id(Text::DiscardResetFailed));
}
