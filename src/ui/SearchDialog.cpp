#include "ui/SearchDialog.h"

#include "transmitter/CANopenDMU.h"

TFormSlaveSuchen::TFormSlaveSuchen(UserPrompt& prompt, QWidget* parent) : QDialog(parent), m_prompt(prompt)
{
    setObjectName(QStringLiteral("TFormSlaveSuchen"));
}

int TFormSlaveSuchen::SearchDevice(tCANopenDMU& dmu)
{
    m_dmu = &dmu;
    dmu.NodeID = 0;
    return exec();
}
