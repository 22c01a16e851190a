#include "app/ResourceHandler.h"
#include "app/TextTable.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

struct TextCase {
    int id;
    const char* german;
    const char* english;
};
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
    void TearDown() override { TResourceHandler::instance().LanguageIndex = 1; }
};

TEST_P(TextTableTest, BothLanguagesExact)
{
    const TextCase& c = GetParam();
    auto& handler = TResourceHandler::instance();
    handler.LanguageIndex = 0;
    EXPECT_EQ(handler.GetString(c.id), QString::fromUtf8(c.german));
    handler.LanguageIndex = 1;
    EXPECT_EQ(handler.GetString(c.id), QString::fromUtf8(c.english));
}

INSTANTIATE_TEST_SUITE_P(Spot, TextTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST(TextTable, EveryAbortIdHasDistinctTextsInBothLanguages)
{
    const int ids[] = {411, 412, 413, 414, 415, 416, 417, 418, 419, 460, 461,
                       462, 463, 464, 465, 466, 467, 468, 469, 470, 471};
    QSet<QString> english, german;
    for (int id : ids) {
        const QString de = storedTexts().value(id), en = storedTexts().value(id + 3000);
        EXPECT_FALSE(de.isEmpty()) << id;
        EXPECT_FALSE(en.isEmpty()) << id;
        german.insert(de);
        english.insert(en);
    }
    EXPECT_EQ(german.size(), 21);
    EXPECT_EQ(english.size(), 21);
}

TEST(TextTable, MissingTextsAreEmpty)
{
    auto& handler = TResourceHandler::instance();
    // The maker's name exists under its own number only, not as an English text.
    EXPECT_EQ(TResourceHandler::StoredText(9999), "Varnel");
    EXPECT_TRUE(TResourceHandler::StoredText(9999 + 3000).isEmpty());
    handler.LanguageIndex = 1;
    EXPECT_TRUE(handler.GetString(9).isEmpty());
    EXPECT_TRUE(handler.GetString(510).isEmpty());
    EXPECT_TRUE(handler.GetString(-1).isEmpty());
    // A language without texts yields nothing rather than failing.
    handler.LanguageIndex = 2;
    EXPECT_TRUE(handler.GetString(0).isEmpty());
    handler.LanguageIndex = 1;
}

} // namespace
