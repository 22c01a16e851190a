/*
 * Turns the four edition switches into an EditionPlan, starting from the struct's defaults and
 * letting each set switch overwrite the fields it names.
 */
#include "app/EditionSwitches.h"

EditionPlan planEditions(bool dkdLabor, bool bootloader, bool kundenSW, bool expert)
{
    // Applied in this order; a later switch overrides an earlier one on the same tab.
    EditionPlan plan;
    if (dkdLabor) {
        plan.tabCalibration = true;
        plan.tabService = true;
        plan.tabDeviceSettings = false;
        plan.tabEntwicklung = false;
        plan.tabKord = false;
        plan.tabBootloader = false;
        plan.titleSuffixId = 440;
    }
    // Only switches the bootloader page on, undoing dkdLabor's false for it.
    if (bootloader)
        plan.tabBootloader = true;
    if (kundenSW) {
        plan.tabKord = true;
        plan.customerEdition = true;
        plan.titleSuffixId = 447;
    }
    // Applied last, so it wins over the others: with dkdLabor and expert both set, tabBootloader
    // ends true and titleSuffixId is 441.
    if (expert) {
        plan.tabService = true;
        plan.tabEntwicklung = true;
        plan.tabBootloader = true;
        plan.tabKord = true;
        plan.customerEdition = true;
        plan.activateEntwicklung = true;
        plan.showViewMenu = true;
        plan.showMonitorButton = true;
        plan.showExtraNmtButtons = true;
        plan.maximise = true;
        plan.titleSuffixId = 441;
    }
    return plan;
}
