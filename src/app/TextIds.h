#pragma once

// Names for the texts the logic and the pages show in a box or a report line. The number is
// the text's row in the text table (TextTable.cpp). tr_id takes only these names; captions set
// on a named control keep their row numbers (CaptionTexts.h).
namespace Text {

// clang-format off
enum Id : int {
    ProgramTitle = 0,                       // "Kestrel CANopen"
    NoCalibrationFunctions = 47,            // "This instrument doesn´t support calibration functions!"
    ConfirmSaveFilter = 56,                 // "Save filter settings?"
    ConfirmSavePdo = 62,                    // "Save settings for PDO-Transmission?"
    ApplyRangeStart = 103,                  // "1. Apply approximately lower limit", then 104
    ApplyRangeStartMore = 104,
    EnterAppliedPressure = 105,             // "2. Enter actual pressure value applied", then 106
    EnterAppliedPressureMore = 106,
    ApplyRangeEnd = 110,                    // "1. Apply approximately higher limit", then 111
    ApplyRangeEndMore = 111,
    EnterAppliedPressureAtEnd = 112,        // 105 and 106 again, for the range end
    EnterAppliedPressureAtEndMore = 113,
    CalibrationAccessFailed = 120,          // "Write calibration access code failed!"
    WriteScalingPoint1Failed = 121,         // "Write input scaling 1 failed!"
    WriteScalingPoint2Failed = 122,         // "Write input scaling 2 failed!"
    WillStoreParameters = 123,              // "The instrument will now store the settings!"
    StoreParametersFailed = 124,            // "Store parameters failed!"
    ResetNodeFailed = 125,                  // "Reset Node failed!"
    ResetToDiscardChanges = 126,            // "To avoid accidental storage of the parameters, ..."
    DiscardResetFailed = 127,               // "Reset node failed!" after 126
    SettingsFileCorrupt = 128,              // "IniFile corrupt! Standard settings are loaded!"
    ConfirmExit = 129,                      // "Exit application?"
    InitializationFailed = 130,             // "Initialization failed! "
    CloseFailed = 131,                      // "CAN close failed! "
    HelpDocumentName = 132,                 // the manual's file name
    TransmitterFound = 133,                 // "%s Pressure Transmitter %s found"
    NodeIdLine = 134,                       // "NodeID: "
    ProductCodeLine = 135,                  // "P#:"
    SerialNumberLine = 136,                 // "S#:"
    RevisionLine = 137,                     // "Revision number: "
    PressureRangeLine = 138,                // "Pressure range: "
    ManufacturerNotSupported = 139,         // "Maunfacturer of the selected node is not supported!"
    NodeNotFound = 140,                     // "Can´t find node with ID "
    ConfirmResetToActivate = 141,           // "The instrument will perform a software reset to activate ..."
    ProgrammingFailed = 142,                // "Programming failed!"
    ReinitializeCan = 143,                  // "The CAN hardware has to re-initialized"
    SettingsResetFailed = 144,              // "Reset node failed!" after a settings change
    ReadZeroOffsetFailed = 145,             // "Reading zero offset failed!"
    StoreSucceeded = 146,                   // "Store Parameters succeeded!"
    StoreFailed = 147,                      // "Store Parameters failed!"
    RestoreSucceeded = 148,                 // "Restore Parameters succeeded!"
    RestoreFailed = 149,                    // "Restore Parameters failed!"
    ConfirmAutoZero = 150,                  // "The applied pressure value will be set to the lower limit ..."
    ConfirmStoreAndReset = 151,             // "Do you want to store the settings and reset the instrument? ..."
    AutoZeroFailed = 152,                   // "Auto zero function failed!"
    WriteAccessFailed = 153,                // "Write access failed!"
    SeeOperatingManual = 154,               // "For the detailed description of the calibration procedure see ..."
    LastCalibrationDaySetToOne = 156,       // "The day of the last calibration was set to ''01'', ..."
    NextCalibrationDaySetToOne = 157,
    LastCalibrationMonthSetToOne = 158,
    NextCalibrationMonthSetToOne = 159,
    SdoAbortPrefix = 170,                   // "SDO-Abort: "
    NoConnectionToNode = 171,               // "Can't connect to node with ID"
    SettingsDialogFileCorrupt = 194,        // the settings dialog's "IniFile corrupt! ..."
    NoTransmitterSelected = 258,            // "No pressure transmitter found!"
};
// clang-format on

} // namespace Text
