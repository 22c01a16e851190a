#pragma once

// Names for the texts whose number alone would not say what a box or report line tells.
// The number is the text's row in the text table (TextTable.cpp); captions set on a named
// control keep their bare numbers.
namespace Text {

// clang-format off
inline constexpr int ProgramTitle = 0;                 // "Kestrel CANopen"
inline constexpr int NoCalibrationFunctions = 47;      // "This instrument doesn´t support calibration functions!"
inline constexpr int CalibrationAccessFailed = 120;    // "Write calibration access code failed!"
inline constexpr int SettingsFileCorrupt = 128;        // "IniFile corrupt! Standard settings are loaded!"
inline constexpr int ConfirmExit = 129;                // "Exit application?"
inline constexpr int InitializationFailed = 130;       // "Initialization failed! "
inline constexpr int CloseFailed = 131;                // "CAN close failed! "
inline constexpr int HelpDocumentName = 132;           // the manual's file name
inline constexpr int ManufacturerNotSupported = 139;   // "Maunfacturer of the selected node is not supported!"
inline constexpr int NodeNotFound = 140;               // "Can´t find node with ID "
inline constexpr int StoreSucceeded = 146;             // "Store Parameters succeeded!"
inline constexpr int StoreFailed = 147;                // "Store Parameters failed!"
inline constexpr int RestoreSucceeded = 148;           // "Restore Parameters succeeded!"
inline constexpr int RestoreFailed = 149;              // "Restore Parameters failed!"
inline constexpr int LastCalibrationDaySetToOne = 156; // "The day of the last calibration was set to ''01'', ..."
inline constexpr int NextCalibrationDaySetToOne = 157;
inline constexpr int LastCalibrationMonthSetToOne = 158;
inline constexpr int NextCalibrationMonthSetToOne = 159;
inline constexpr int SdoAbortPrefix = 170;             // "SDO-Abort: "
inline constexpr int NoConnectionToNode = 171;         // "Can't connect to node with ID"
inline constexpr int SettingsDialogFileCorrupt = 194;  // the settings dialog's "IniFile corrupt! ..."
inline constexpr int NoTransmitterSelected = 258;      // "No pressure transmitter found!"
// clang-format on

} // namespace Text
