#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtGlobal>

class tCANopenDMU;
class UserPrompt;

// The check of a transmitter programmed for the customer variant "Ostel": three EEPROM bytes
// that must read 0xFD, then NMT start and one transmit PDO fetched by remote request.
namespace customertest {

constexpr quint8 kAddresses[3] = {0x01, 0x1E, 0x8A};
constexpr quint8 kExpectedByte = 0xFD;
constexpr int kPdoWaitMs = 500;

struct Report {
    QStringList lines;
    // Each byte checked: its address and the byte read, none where the read failed.
    std::vector<std::pair<quint8, std::optional<quint8>>> bytes;
    bool programmingOk = true;
    bool pdoReceived = false;
    quint32 pdoValue = 0;
};

// Runs the whole test; read failures and a refused remote frame are shown through `prompt`
// (error boxes) and the test goes on.
Report Run(tCANopenDMU& dmu, UserPrompt& prompt, int pdoWaitMs = kPdoWaitMs);

// Sends the remote request for 0x180 + node ID and waits up to `waitMs` for that PDO (a
// standard data frame with exactly that identifier and at least four bytes; other traffic,
// a shorter frame included, is skipped). Returns the
// driver status of the request; `value` is bytes 0..3, LSB first, or 0 when nothing came.
quint32 FetchPdo(quint8 nodeId, int waitMs, quint32& value, bool& received);

// "PDO:     0x1234", "Counter: 0x05", "Status:  0x80"
QStringList PdoLines(quint32 value);

} // namespace customertest
