#pragma once

#include <QtGlobal>

class tCANopenDMU;

// J1939 service mode: four uploads of 0x2000 whose subindices are the four characters of the
// service-mode word (the transmitter object's Codes). Only the fourth answer counts; its result
// code is returned with its data value (the abort code after an abort).
quint8 SwitchToServiceMode(tCANopenDMU& dmu, quint32& value, quint32& status);
