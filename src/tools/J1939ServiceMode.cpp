/*
 * Validates the settings' service-mode word as four 8-bit characters, then sends four uploads of
 * 0x2000, one per character, with that character as the subindex.
 */
#include "tools/J1939ServiceMode.h"

#include "common/KestrelError.h"
#include "transmitter/CANopenDMU.h"

quint8 SwitchToServiceMode(tCANopenDMU& dmu, quint32& value, quint32& status)
{
    const QString& word = dmu.Codes.serviceModeWord;
    // The word itself is never shown: only that it is unusable.
    if (word.size() != 4)
        throw eKestrel(QStringLiteral("Service mode word in the settings must be four characters"));
    for (QChar c : word)
        if (c.unicode() > 0xFF)
            throw eKestrel(QStringLiteral("Service mode word in the settings must be four 8-bit characters"));
    quint8 result = 0;
    for (int i = 0; i < 4; ++i) {
        // Cleared before each upload, so what is left after the loop belongs to the fourth answer
        // alone.
        value = 0;
        status = 0;
        result = dmu.SDORead(0x2000, quint8(word.at(i).unicode()), value, status);
    }
    return result;
}
