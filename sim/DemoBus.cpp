/*
 * Keeps the built-in demo bus as description text and turns it into a BusDescription with the same
 * parser that reads description files. demoBusText gives the raw text, which a user can also print
 * and edit, and demoBus parses that text on every call. A bus section sets the shared bitrate and
 * mode, and each further section describes one node.
 */
#include "DemoBus.h"

#include <stdexcept>

namespace ksim {

// Returns a pointer to a string literal, which lives as long as the program, so callers may keep
// it without copying.
const char* demoBusText()
{
    // Any edit here that the parser rejects is not reported as a status: it makes demoBus throw.
    return R"(# Kestrel demo bus: one transmitter of each kind at 250 kbit/s,
# a node of another vendor, a J1939 service-mode node, one node at 125 kbit/s
# that a search at the demo's bitrate does not find, and two without a node ID.

[bus]
bitrate = 250k
deterministic = 0

[k5120]
kind = 5120
node = 1
serial = 5120001
version = 02.00
range_start = 0
range_end = 10
unit = bar
decimals = 3
source = wave
value = 5
period = 20

[na1-0200]
kind = NA1X
node = 2
serial = 1100002
version = 02.00
range_start = 0
range_end = 16
unit = bar
decimals = 3
source = constant
value = 6.25

[na2]
kind = NA2X
node = 3
serial = 1200003
version = 01.02
range_start = -1
range_end = 5
unit = bar
decimals = 3
source = ramp
value = 2
period = 60

[k6x]
kind = K-6X
node = 4
serial = 6000004
version = 01.05
range_start = 0
range_end = 600
unit = bar
decimals = 2
source = constant
value = 250

[na1-v1]
kind = NA1XV1
node = 5
serial = 1010005
version = 01.03
range_start = 0
range_end = 25
unit = bar
decimals = 2
source = constant
value = 12.5

[rtx1]
kind = RTX1
node = 6
serial = 9000006
version = 01.00
range_start = 0
range_end = 300
unit = psi
decimals = 1
source = wave
value = 150
period = 30

[k5110]
kind = 5110
node = 7
serial = 5110007
version = 01.10
range_start = 0
range_end = 40
unit = bar
decimals = 3
source = constant
value = 20
ostel = 1

[k5140]
kind = 5140
node = 8
serial = 5140008
version = 02.01
range_start = 0
range_end = 100
unit = bar
decimals = 2
source = constant
value = 42

[na1-0108]
kind = NA1X
node = 9
serial = 1100009
version = 01.08
range_start = 0
range_end = 10
unit = bar
decimals = 3
source = constant
value = 1

[foreign]
kind = foreign
node = 20
serial = 77000020

[k5120-125k]
kind = 5120
node = 30
bitrate = 125k
serial = 5120030
version = 02.00
range_start = 0
range_end = 6
unit = bar
decimals = 3
source = constant
value = 3

# Two transmitters fresh from the factory, without a node ID: LSS gives them one.
[new-1]
kind = 5120
node = unconfigured
serial = 5120101
version = 02.00
source = constant
value = 2

[new-2]
kind = 5120
node = unconfigured
serial = 5120102
version = 02.00
source = constant
value = 3

# Answers only the J1939 service-mode reads (development tab); no CANopen identity.
[k5140-j1939]
kind = 5140/J1939
node = 40
serial = 5140040
)";
}

BusDescription demoBus()
{
    BusDescription bus;
    QString error;
    // The text is read as Latin-1, so it should hold only single-byte characters.
    if (!parseBusDescription(QString::fromLatin1(demoBusText()), bus, error, QStringLiteral("demo bus")))
        throw std::logic_error(error.toStdString()); // a fault in the text above, caught by the tests
    // Returned by value, so each caller gets its own freshly parsed copy that it may change.
    return bus;
}

} // namespace ksim
