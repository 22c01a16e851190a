/*
 * Checks the text table behind the TResourceHandler singleton. A parameterised spot check reads
 * chosen ids under LanguageIndex 0 and 1 and compares them with literal German and English
 * strings. Further tests check three things: the abort ids have non-empty and distinct stored
 * texts in both languages, unknown ids and a language without texts give empty strings, and each
 * named Text constant gives its English wording. Every test in the process shares the singleton,
 * so each test leaves LanguageIndex at 1.
 */
#include "app/TextTable.h"
#include "app/ResourceHandler.h"
#include "app/TextIds.h"

#include <QSet>
#include <utility>

#include <gtest/gtest.h>

namespace {

// One row: the id looked up, and the exact UTF-8 text expected under language index 0 and under
// index 1.
struct TextCase {
    int id;
    const char* german;
    const char* english;
};
// gtest finds this overload by argument-dependent lookup, so a failing row is reported as "text
// 140" rather than as raw struct bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "text " << c.id; }

// Texts whose exact form callers rely on: blanks that captions are glued with,
// "´", doubled apostrophes, the typo operators know, and the abort texts.
const TextCase kCases[] = {
    {0, "Kestrel CANopen", "Kestrel CANopen"},
    {101, "Bestätigen", "Confirm point 1"},
    {109, "Bestätigen", "Confirm point 2"},
    {104, "    des Druck-Transmitters an!", "    of the transmitter's pressure range!"},
    {130, "Initialisierung fehlgeschlagen!", "Initialization failed! "},
    {139, "Hersteller des ausgewählten Knotens wird nicht unterstützt!",
     "Maunfacturer of the selected node is not supported!"},
    {140, "Kann den Knoten nicht finden mit ID ", "Can´t find node with ID "},
    {156, "Der Tag der letzten Kalibrierung wurde auf ''01'' gesetzt, da im Gerät der Wert ''0'' hinterlegt ist!",
     "The day of the last calibration was set to ''01'', because the stored value in the device is ''0''!"},
    {170, "SDO-Abbruch: ", "SDO-Abort: "},
    {171, "Keine Verbindung zu Knoten-Nr. ", "Can't connect to node with ID"},
    {401, "COMMAND_SPECIFIER_NOT VALID", "COMMAND_SPECIFIER_NOT VALID"},
    {411, "TOGGLE_BIT_NICHT_GEWECHSELT", "TOGGLE_BIT_NOT_ALTERNATED"},
    {412, "SDO_PROTOKOLL_ZEITUEBERSCHREITUNG", "SDO_PROTOCOL_TIMED_OUT"},
    {471, "KEINE_DATEN_VERFUEGBAR", "NO_DATA_AVAILABLE"},
    {509, "Schließen", "Close"},
};

class TextTableTest : public ::testing::TestWithParam<TextCase> {
protected:
    // The handler is a process-wide singleton, so the next test starts at English whatever index
    // this test left behind.
    void TearDown() override { TResourceHandler::instance().LanguageIndex = 1; }
};

// The comparison is exact, so leading blanks such as those of id 104 and the trailing blank of
// "Initialization failed! " must match character for character.
TEST_P(TextTableTest, BothLanguagesExact)
{
    const TextCase& c = GetParam();
    auto& handler = TResourceHandler::instance();
    handler.LanguageIndex = 0;
    // The literals are UTF-8, so "Bestätigen" and "´" must be converted with fromUtf8 before
    // comparison, not with fromLatin1.
    EXPECT_EQ(handler.GetString(c.id), QString::fromUtf8(c.german));
    handler.LanguageIndex = 1;
    EXPECT_EQ(handler.GetString(c.id), QString::fromUtf8(c.english));
}

// The name generator turns the row {140, ...} into the test name "Id140", so results are grouped
// by text id.
INSTANTIATE_TEST_SUITE_P(Spot, TextTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST(TextTable, EveryAbortIdHasDistinctTextsInBothLanguages)
{
    // Ids 411 to 419 and 460 to 471, which makes 21 ids in all.
    const int ids[] = {411, 412, 413, 414, 415, 416, 417, 418, 419, 460, 461,
                       462, 463, 464, 465, 466, 467, 468, 469, 470, 471};
    QSet<QString> english, german;
    for (int id : ids) {
        // The German text is stored under the id itself and the English text under id + 3000, for
        // example 411 and 3411. Both are read directly, so LanguageIndex plays no part here.
        const QString de = storedTexts().value(id), en = storedTexts().value(id + 3000);
        EXPECT_FALSE(de.isEmpty()) << id;
        EXPECT_FALSE(en.isEmpty()) << id;
        german.insert(de);
        english.insert(en);
    }
    // 21 distinct entries per set means no two abort ids share a wording in either language.
    EXPECT_EQ(german.size(), 21);
    EXPECT_EQ(english.size(), 21);
}

TEST(TextTable, MissingTextsAreEmpty)
{
    auto& handler = TResourceHandler::instance();
    // The maker's name exists under its own number only, not as an English text.
    EXPECT_EQ(TResourceHandler::StoredText(9999), "Varnel");
    // 12999 is 9999 + 3000, the place where an English form would be stored.
    EXPECT_TRUE(TResourceHandler::StoredText(9999 + 3000).isEmpty());
    handler.LanguageIndex = 1;
    // Ids 9, 510 and -1 have no row, so GetString returns an empty string for each.
    EXPECT_TRUE(handler.GetString(9).isEmpty());
    EXPECT_TRUE(handler.GetString(510).isEmpty());
    EXPECT_TRUE(handler.GetString(-1).isEmpty());
    // A language without texts yields nothing rather than failing.
    handler.LanguageIndex = 2;
    EXPECT_TRUE(handler.GetString(0).isEmpty());
    // This test has no TearDown, so it restores English itself.
    handler.LanguageIndex = 1;
}

} // namespace

// A named id that points at the wrong row shows the operator another message.
TEST(TextTable, NamedIdsPointAtTheirTexts)
{
    // Each pair is a Text constant and its English wording. Passing the constant through
    // GetString, as callers do, catches a constant that points at the wrong row.
    const std::pair<int, const char*> named[] = {
        {Text::ProgramTitle, "Kestrel CANopen"},
        {Text::NoCalibrationFunctions, "This instrument doesn´t support calibration functions!"},
        {Text::CalibrationAccessFailed, "Write calibration access code failed!"},
        {Text::SettingsFileCorrupt, "IniFile corrupt! Standard settings are loaded!"},
        {Text::ConfirmExit, "Exit application?"},
        {Text::InitializationFailed, "Initialization failed! "},
        {Text::CloseFailed, "CAN close failed! "},
        {Text::HelpDocumentName, "SO_PE_KestrelCANopen_IM_en_de.pdf"},
        {Text::ManufacturerNotSupported, "Maunfacturer of the selected node is not supported!"},
        {Text::NodeNotFound, "Can´t find node with ID "},
        {Text::StoreSucceeded, "Store Parameters succeeded!"},
        {Text::StoreFailed, "Store Parameters failed!"},
        {Text::RestoreSucceeded, "Restore Parameters succeeded!"},
        {Text::RestoreFailed, "Restore Parameters failed!"},
        {Text::LastCalibrationDaySetToOne,
         "The day of the last calibration was set to ''01'', because the stored "
         "value in the device is ''0''!"},
        {Text::NextCalibrationDaySetToOne,
         "The day of the next calibration was set to ''01'', because the stored "
         "value in the device is ''0''!"},
        {Text::LastCalibrationMonthSetToOne,
         "The month of the last calibration was set to ''01'', because the "
         "stored value in the device is ''0''!"},
        {Text::NextCalibrationMonthSetToOne,
         "The month of the next calibration was set to ''01'', because the "
         "stored value in the device is ''0''!"},
        {Text::SdoAbortPrefix, "SDO-Abort: "},
        {Text::NoConnectionToNode, "Can't connect to node with ID"},
        {Text::SettingsDialogFileCorrupt, "IniFile corrupt! Standard settings are loaded!"},
        {Text::NoTransmitterSelected, "No pressure transmitter found!"},
    };
    auto& handler = TResourceHandler::instance();
    handler.LanguageIndex = 1;
    for (const auto& [id, english] : named)
        EXPECT_EQ(handler.GetString(id), QString::fromUtf8(english)) << "text " << id;
}
