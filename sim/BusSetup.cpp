#include "BusSetup.h"

#include "SimBus.h"

namespace ksim {

namespace {
bool g_autoPopulate = true;
}

uint32_t applyOption(SimBus& bus, const std::string& key, const std::string& value)
{
    if (key == "Deterministic") {
        bus.setDeterministic(value == "1" || value == "true");
        return 0;
    }
    return 0x4000;
}

uint32_t populateIfEmpty(SimBus&)
{
    if (!g_autoPopulate)
        return 0;
    return 0;
}

void setAutoPopulate(bool on)
{
    g_autoPopulate = on;
}

} // namespace ksim
