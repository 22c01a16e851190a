/*
 * Builds, once, the lookup from a stored text number to its operator text, from a fixed array of
 * rows that each hold a number, a German string and an optional English string. German texts go in
 * under the row's number and English texts under the number plus 3000, so a caller picks the
 * language by adding the offset to the same number. For example, row 129 gives key 129 for German
 * and key 3129 for English. One entry outside the array is added by number alone. The array sits
 * in an anonymous namespace, so storedTexts() is the only way other code reaches these texts.
 */
#include "app/TextTable.h"

namespace {

// One row of the text array. The array is aggregate-initialised from string literals, so each row
// only points at static storage that lives as long as the program. Nothing is copied until
// storedTexts() turns the pointers into QStrings. The rows are not sorted (the 411 to 419 and 460
// to 471 rows come after 509), and nothing depends on their order, because they all end up in a
// hash.
struct TextRow {
    // The stored text number, used unchanged as the German key. The same number plus 3000 is the
    // English key. Numbers have gaps (for example nothing at 9, 48 or 155), and a gap simply means
    // no key exists for it in the hash. The Text::Id names in TextIds.h must equal these numbers
    // for tr_id to reach the intended row.
    int id;
    // The German text, decoded with QString::fromUtf8 when the hash is built. Multi-byte
    // characters such as the umlauts and the acute accent used as an apostrophe therefore survive
    // as single characters. A literal in another encoding would be misread at that step rather
    // than rejected.
    const char* german;  // UTF-8
    // Checked by storedTexts() before inserting the English key. A row with nullptr gets only its
    // German key, and a lookup at its number plus 3000 then finds nothing. Every row in the array
    // as it stands carries an English string, so currently each number has both keys.
    const char* english; // UTF-8, nullptr when the id has no English text
};

// Blanks at either end, "´" and the doubled apostrophes belong to the texts:
// captions are concatenated with them and the operators know them this way.
// clang-format off
const TextRow kTexts[] = {
    {0, "Kestrel CANopen", "Kestrel CANopen"},
    {1, "&Datei", "&File"},
    {2, "&Beenden", "&Terminate"},
    {3, "&Ansicht", "&View"},
    {4, "&Monitor", "&Monitor"},
    {5, "&Extras", "&Extras"},
    {6, "&Einstellungen...", "&Settings..."},
    {7, "&Hilfe", "&Help"},
    {8, "&Info...", "&About..."},
    {10, "CAN-Bus Initialisierung", "CAN-Bus initialization"},
    {11, "Bitrate", "Bitrate"},
    {12, "CAN Init", "CAN init"},
    {13, "CAN Trennen", "CAN close"},
    {14, "Node-ID", "Node-ID"},
    {15, "Verbinden", "Connect"},
    {16, "Trennen", "Disconnect"},
    {17, "Geräte-Informationen", "Instrument information"},
    {18, "Justage", "Adjustment"},
    {19, "Geräte-Einstellungen", "Instrument settings"},
    {20, "NMT / Speichern", "NMT / Store"},
    {21, "Transmitter", "Instrument"},
    {22, "Druckwert", "Pressure value"},
    {23, "zyklisch", "cyclic"},
    {24, "Druckwert auslesen", "Read pressure value"},
    {25, "Korrekturmethode", "Adjustment method"},
    {26, "Zweipunktkorrektur", "Input scaling"},
    {27, "Nullpunktkorrektur", "Input offset"},
    {28, "Zweipunktkorrektur", "Input scaling"},
    {29, "Starte Justage...", "Start adjustment..."},
    {30, "Nullpunktkorrektur", "Input offset"},
    {31, "Lesen", "Read"},
    {32, "Schreiben", "Write"},
    {33, "Autozero", "Autozero"},
    {34, "Einstellungen speichern", "Save new settings"},
    {35, "Node-ID", "Node-ID"},
    {36, "Bitrate", "Bitrate"},
    {37, "Network Management", "Network management"},
    {38, "Speichern / Wiederherstellen", "Store / Restore"},
    {39, "Reset", "Reset node"},
    {40, "Enter Operational", "Enter operational"},
    {41, "Enter Pre-Operational", "Enter pre-operational"},
    {42, "Enter Stopped", "Enter stopped"},
    {43, "Reset Communication", "Reset communication"},
    {44, "Werkseinstellungen", "Restore default parameters"},
    {45, "Speichern der Parameter", "Store parameters"},
    {46, "&Kestrel Hilfe", "&Kestrel help"},
    {47, "Diese Geräteausführung unterstützt keine Kalibrierfunktionen!", "This instrument doesn´t support calibration functions!"},
    {50, "Entwicklung", "Development"},
    {51, "Start Werksjustage...", "Start factory calibration..."},
    {52, "&Diagnosedatei erstellen...", "&Create diagnosis file..."},
    {53, "Filter", "Filter"},
    {54, "ein", "on"},
    {55, "Grenzfrequenz", "Cut off frequency"},
    {56, "Filter-Einstellungen speichern?", "Save filter settings?"},
    {57, "PDO-Übertragung", "PDO-Transmission"},
    {58, "synchroner Betrieb", "Synchronously triggered"},
    {59, "zyklischer Betrieb", "Timer driven"},
    {60, "Auf Anfrage (RTR)", "Remotely requested"},
    {61, "Auto operational", "Auto-operational"},
    {62, "Einstellungen für die PDO-Übertragung speichern?", "Save settings for PDO-Transmission?"},
    {63, "Kalibrierdatum", "Calibration date"},
    {64, "letzte Kalibrierung:", "Last calibration date:"},
    {65, "nächste Kalibrierung:", "Next calibration date:"},
    {66, "Kalibrierdatum auslesen", "Read calibration date"},
    {67, "Kalibrierdatum schreiben", "Write calibration date"},
    {68, "Neues Kalibrierdatum", "New calibration date"},
    {69, "Im Gerät hinterlegtes Kalibrierdatum", "Calibration date stored in device"},
    {70, "Grenzwert Zähler", "Limit counter"},
    {71, "Überdruck Zähler", "Overpressure counter"},
    {72, "Unterdruck Zähler", "Underpressure counter"},
    {73, "Übertemperatur Zähler", "Overtemperature counter"},
    {74, "Untertemperatur Zähler", "Undertemperature counter"},
    {75, "Lesen", "Read"},
    {76, "Zurücksetzen", "Reset"},
    {100, "Kalibrierung", "Calibration"},
    {101, "Bestätigen", "Confirm point 1"},
    {102, "Abbrechen", "Cancel"},
    {103, "1. Fahren Sie etwa den Messbereichsanfang", "1. Apply approximately lower limit"},
    {104, "    des Druck-Transmitters an!", "    of the transmitter's pressure range!"},
    {105, "2. Geben Sie den tatsächlich anstehenden", "2. Enter actual pressure value applied"},
    {106, "    Druck ein!", "    to the transmitter!"},
    {107, "3. Betätigen Sie die Schaltfläche Bestätigen um", "3. Press the confirm button to transmit the"},
    {108, "    den Kalibrierpunkt 1 zum Drucktransmitter zu senden!", "    calibration point 1 to the transmitter!"},
    {109, "Bestätigen", "Confirm point 2"},
    {110, "1. Fahren Sie etwa das Messbereichsende", "1. Apply approximately higher limit"},
    {111, "    des Druck-Transmitters an!", "    of the transmitter's pressure range!"},
    {112, "2. Geben Sie den tatsächlich anstehenden", "2. Enter actual pressure value applied"},
    {113, "    Druck ein!", "    to the transmitter!"},
    {114, "3. Betätigen Sie die Schaltfläche Bestätigen um", "3. Press the confirm button to transmit the"},
    {115, "    den Kalibrierpunkt 2 zum Drucktransmitter zu senden!", "    calibration point 2 to the transmitter!"},
    {116, "Ja", "Yes"},
    {117, "Kalibrierung abgeschlossen!", "Calibration finished!"},
    {118, "Möchten Sie die Parameter speichern? (inkl. Reset!)", "Do you want to save the changes and reset the instrument?"},
    {119, "Abbrechen wird die Änderungen verwerfen!", "CANCEL will discard the settings!"},
    {120, "Freischalten der Kalibrierfunktionen fehlgeschlagen!", "Write calibration access code failed!"},
    {121, "Senden des ersten Kalibrierpunktes fehlgeschlagen!", "Write input scaling 1 failed!"},
    {122, "Senden des zweiten Kalibrierpunktes fehlgeschlagen!", "Write input scaling 2 failed!"},
    {123, "Das Gerät wird nun die Parameter speichern!", "The instrument will now store the settings!"},
    {124, "Speichern der Parameter fehlgeschlagen!", "Store parameters failed!"},
    {125, "Geräte-Reset fehlgeschlagen!", "Reset Node failed!"},
    {126, "Um ein versehentliches Speichern der Parameter zu verhindern, wird nun ein Geräte-Reset durchgeführt um die Änderungen zu verwerfen.", "To avoid accidental storage of the parameters, the instrument will perform a reset to discard the changes!"},
    {127, "Geräte-Reset fehlgeschlagen!", "Reset node failed!"},
    {128, "Ini-Datei fehlerhaft! Die Standard-Einstellungen wurden geladen!", "IniFile corrupt! Standard settings are loaded!"},
    {129, "Anwendung beenden?", "Exit application?"},
    {130, "Initialisierung fehlgeschlagen!", "Initialization failed! "},
    {131, "CAN Close fehlgeschlagen!", "CAN close failed! "},
    {132, "SO_PE_KestrelCANopen_IM_en_de.pdf", "SO_PE_KestrelCANopen_IM_en_de.pdf"},
    {133, "%s Drucktransmitter %s gefunden", "%s Pressure Transmitter %s found"},
    {134, "Node-ID : ", "NodeID: "},
    {135, "P# :", "P#:"},
    {136, "S# :", "S#:"},
    {137, "Revisionsnummer : ", "Revision number: "},
    {138, "Druckbereich : ", "Pressure range: "},
    {139, "Hersteller des ausgewählten Knotens wird nicht unterstützt!", "Maunfacturer of the selected node is not supported!"},
    {140, "Kann den Knoten nicht finden mit ID ", "Can´t find node with ID "},
    {141, "Es wird nun ein Geräte-Reset durchgeführt um die Änderungen zu aktivieren. Abbrechen wird die Änderungen verwerfen!", "The instrument will perform a software reset to activate the changes. CANCEL will discard the changes!"},
    {142, "Programmierung fehlgeschlagen!", "Programming failed!"},
    {143, "Die CAN-Hardware muss neu initialisiert werden!", "The CAN hardware has to re-initialized"},
    {144, "Geräte-Reset fehlgeschlagen!", "Reset node failed!"},
    {145, "Fehler beim Lesen der Nullpunktkorrektur!", "Reading zero offset failed!"},
    {146, "Speichern der Parameter erfolgreich!", "Store Parameters succeeded!"},
    {147, "Speichern der Parameter fehlgeschlagen!", "Store Parameters failed!"},
    {148, "Wiederherstellen der Werkseinstellungen erfolgreich!", "Restore Parameters succeeded!"},
    {149, "Wiederherstellen der Werkseinstellungen fehlgeschlagen!", "Restore Parameters failed!"},
    {150, "Der aktuelle Druck wird als Messbereichsanfang des Drucktransmitters gesetzt!", "The applied pressure value will be set to the lower limit of pressure range!"},
    {151, "Möchten Sie die Parameter speichern? (inkl. Reset!) Abbrechen wird die Änderungen verwerfen!", "Do you want to store the settings and reset the instrument? CANCEL will discard the changes!"},
    {152, "Autozero-Funktion fehlgeschlagen!", "Auto zero function failed!"},
    {153, "Schreibzugriff fehlgeschlagen!", "Write access failed!"},
    {154, "Eine detaillierte Beschreibung der Kalibrierfunktionen finden Sie in der Betriebsanleitung des Drucktransmitters!", "For the detailed description of the calibration procedure see operating instructions!"},
    {156, "Der Tag der letzten Kalibrierung wurde auf ''01'' gesetzt, da im Gerät der Wert ''0'' hinterlegt ist!", "The day of the last calibration was set to ''01'', because the stored value in the device is ''0''!"},
    {157, "Der Tag der nächsten Kalibrierung wurde auf ''01'' gesetzt, da im Gerät der Wert ''0'' hinterlegt ist!", "The day of the next calibration was set to ''01'', because the stored value in the device is ''0''!"},
    {158, "Der Monat der letzten Kalibrierung wurde auf ''01'' gesetzt, da im Gerät der Wert ''0'' hinterlegt ist!", "The month of the last calibration was set to ''01'', because the stored value in the device is ''0''!"},
    {159, "Der Monat der nächsten Kalibrierung wurde auf ''01'' gesetzt, da im Gerät der Wert ''0'' hinterlegt ist!", "The month of the next calibration was set to ''01'', because the stored value in the device is ''0''!"},
    {170, "SDO-Abbruch: ", "SDO-Abort: "},
    {171, "Keine Verbindung zu Knoten-Nr. ", "Can't connect to node with ID"},
    {190, "Einstellungen", "Settings"},
    {191, "HW-Typ", "HW-Type"},
    {192, "I/O_Adresse", "I/O-Address"},
    {193, "Interrupt", "Interrupt"},
    {194, "Ini-Datei fehlerhaft! Die Standard-Einstellungen wurden geladen!", "IniFile corrupt! Standard settings are loaded!"},
    {195, "Sprache", "Language"},
    {196, "&OK", "&OK"},
    {197, "&Abbrechen", "&Cancel"},
    {198, "CAN-Hardware", "CAN-Hardware"},
    {250, "Geräte suchen", "Search instrument"},
    {251, "Node-ID", "Node-ID"},
    {252, "Typ", "Type"},
    {253, "Druckbereich", "Pressure range"},
    {254, "S#", "S#"},
    {255, "P#", "P#"},
    {256, "Suche starten", "Start search"},
    {257, "Abbrechen", "Cancel"},
    {258, "Kein Drucktransmitter ausgewählt!", "No pressure transmitter found!"},
    {259, "Suche Gerät", "Searching node"},
    {260, "Verbinden", "Connect"},
    {261, "Kopieren", "Copy"},
    {401, "COMMAND_SPECIFIER_NOT VALID", "COMMAND_SPECIFIER_NOT VALID"},
    {402, "ATTEMPT_TO_READ_A_WRITE_ONLY_OBJECT", "ATTEMPT_TO_READ_A_WRITE_ONLY_OBJECT"},
    {403, "ATTEMPT_TO_WRITE_A_READ_ONLY_OBJECT", "ATTEMPT_TO_WRITE_A_READ_ONLY_OBJECT"},
    {404, "OBJECT_DOES_NOT_EXIST", "OBJECT_DOES_NOT_EXIST"},
    {405, "OBJECT_CANNOT_BE_MAPPED", "OBJECT_CANNOT_BE_MAPPED"},
    {406, "ACCESS_FAILED_DUE_TO_HW_ERROR", "ACCESS_FAILED_DUE_TO_HW_ERROR"},
    {407, "SUBINDEX_DOES_NOT_EXIST", "SUBINDEX_DOES_NOT_EXIST"},
    {408, "VALUE_RANGE_OF_PARAMETER_EXCEEDED", "VALUE_RANGE_OF_PARAMETER_EXCEEDED"},
    {409, "GENERAL_ERROR", "GENERAL_ERROR"},
    {410, "DATA_CANNOT_BE_STORED", "DATA_CANNOT_BE_STORED"},
    {420, "Kein Fehler", "No error"},
    {421, "TX-Puffer voll", "TX buffer full"},
    {422, "CAN Überlauf", "CAN Overrun"},
    {423, "BUSLIGHT - Fehlerzähler erreichte 96", "BUSLIGHT - Error counter reaches limit 96"},
    {424, "BUSHEAVY - Fehlerzähler erreichte 128", "BUSHEAVY - Error counter reaches limit 128"},
    {425, "BUSOFF", "BUSOFF"},
    {426, "Empfangspuffer ist leer", "Receive Queue empty"},
    {427, "Empfangspuffer Überlauf", "Receive Queue overrun"},
    {428, "Sendepuffer voll", "TX queue full"},
    {429, "Registertest fehlgeschlagen", "Registertest failed"},
    {430, "keine VXD", "No VXD"},
    {431, "Hardware wird bereits verwendet", "Hardware in use"},
    {432, "Netz wird bereits verwendet", "Net in use"},
    {433, "Ungültiger HW-Handle", "Illegal HW-handle"},
    {434, "Ungültiger Netz-Handle", "Illegal Net-handle"},
    {435, "Ungültiger Client-Handle", "Illegal client handle"},
    {436, "Fehler beim Erzeugung der Ressourcen", "Could not create resource"},
    {437, "Parameter nicht erlaubt", "Parameter not allowed"},
    {438, "Ungültiger Wert des Parameters", "Invalid parameter value"},
    {440, "Werksjustage", "Factory Calibration"},
    {441, "Entwicklung", "Development"},
    {447, "Kord", "Kord"},
    {501, "Nächste Kalibrierung in", "Next calibration in"},
    {502, "Monaten oder am ", "month or at "},
    {503, "Wiederherstellen", "Restore"},
    {504, "Backup-Nr.", "Backup-No."},
    {505, "- Kalibrierzyklus überprüfen!", "- Check calibration cycle!"},
    {506, "- Bestätigen!", "- Confirm button!"},
    {507, "Kalibrierung erfolgreich abgeschlossen!", "Calibration succeeded."},
    {508, "Das Fenster kann geschlossen werden!", "This calibration window can be closed."},
    {509, "Schließen", "Close"},
    // The further SDO abort codes (CiA 301), in the manner of 401 to 410.
    {411, "TOGGLE_BIT_NICHT_GEWECHSELT", "TOGGLE_BIT_NOT_ALTERNATED"}, // 0x05030000
    {412, "SDO_PROTOKOLL_ZEITUEBERSCHREITUNG", "SDO_PROTOCOL_TIMED_OUT"}, // 0x05040000
    {413, "UNGUELTIGE_BLOCKGROESSE", "INVALID_BLOCK_SIZE"}, // 0x05040002
    {414, "UNGUELTIGE_SEQUENZNUMMER", "INVALID_SEQUENCE_NUMBER"}, // 0x05040003
    {415, "CRC_FEHLER", "CRC_ERROR"}, // 0x05040004
    {416, "KEIN_SPEICHER_VERFUEGBAR", "OUT_OF_MEMORY"}, // 0x05040005
    {417, "NICHT_UNTERSTUETZTER_ZUGRIFF_AUF_OBJEKT", "UNSUPPORTED_ACCESS_TO_AN_OBJECT"}, // 0x06010000
    {418, "GEMAPPTE_OBJEKTE_UEBERSCHREITEN_PDO_LAENGE", "MAPPED_OBJECTS_EXCEED_PDO_LENGTH"}, // 0x06040042
    {419, "ALLGEMEINE_PARAMETER_INKOMPATIBILITAET", "GENERAL_PARAMETER_INCOMPATIBILITY"}, // 0x06040043
    {460, "ALLGEMEINE_INTERNE_INKOMPATIBILITAET_IM_GERAET", "GENERAL_INTERNAL_INCOMPATIBILITY_IN_DEVICE"}, // 0x06040047
    {461, "DATENTYP_ODER_LAENGE_PASST_NICHT", "DATA_TYPE_OR_LENGTH_DOES_NOT_MATCH"}, // 0x06070010
    {462, "DATENTYP_LAENGE_ZU_GROSS", "DATA_TYPE_LENGTH_TOO_HIGH"}, // 0x06070012
    {463, "DATENTYP_LAENGE_ZU_KLEIN", "DATA_TYPE_LENGTH_TOO_LOW"}, // 0x06070013
    {464, "PARAMETERWERT_ZU_GROSS", "VALUE_OF_PARAMETER_TOO_HIGH"}, // 0x06090031
    {465, "PARAMETERWERT_ZU_KLEIN", "VALUE_OF_PARAMETER_TOO_LOW"}, // 0x06090032
    {466, "MAXIMALWERT_KLEINER_ALS_MINIMALWERT", "MAXIMUM_VALUE_LESS_THAN_MINIMUM_VALUE"}, // 0x06090036
    {467, "RESSOURCE_NICHT_VERFUEGBAR_SDO_VERBINDUNG", "RESOURCE_NOT_AVAILABLE_SDO_CONNECTION"}, // 0x060A0023
    {468, "DATEN_NICHT_SPEICHERBAR_LOKALE_STEUERUNG", "DATA_CANNOT_BE_STORED_LOCAL_CONTROL"}, // 0x08000021
    {469, "DATEN_NICHT_SPEICHERBAR_GERAETEZUSTAND", "DATA_CANNOT_BE_STORED_DEVICE_STATE"}, // 0x08000022
    {470, "KEIN_OBJEKTVERZEICHNIS_VORHANDEN", "NO_OBJECT_DICTIONARY_PRESENT"}, // 0x08000023
    {471, "KEINE_DATEN_VERFUEGBAR", "NO_DATA_AVAILABLE"}, // 0x08000024
};
// clang-format on

} // namespace

// Returns a reference to one shared hash, built on first call from every row of kTexts plus the
// extra entry. Callers read it directly and never receive a copy of the table itself. German keys
// are the row numbers, all below 3000 (the highest row is 509). English keys therefore span 3000
// to 3509 and cannot collide with German ones. The extra entry at 9999 lies outside both ranges.
const QHash<int, QString>& storedTexts()
{
    // A function-local static initialised by an immediately invoked lambda. C++ guarantees it is
    // built exactly once, on the first call, even if several threads call at the same time. Later
    // calls skip the lambda and return the same object. Because it is const and never rebuilt, the
    // texts are fixed for the life of the process.
    static const QHash<int, QString> table = [] {
        // Built as a local and only then moved into the static, so the const table is complete
        // before anyone can see it.
        QHash<int, QString> t;
        // Visits each row of the array in declaration order. Order does not matter for the result,
        // because every row has a distinct number and so no insert overwrites another.
        for (const TextRow& row : kTexts) {
            // QHash::insert replaces any earlier value under the same key. If two rows ever shared
            // a number, the later row's text would silently win. The numbers in the array are
            // currently all distinct, so each row keeps its own German entry.
            t.insert(row.id, QString::fromUtf8(row.german));
            // The 3000 offset only keeps the languages apart while every row number stays below
            // 3000. A row numbered 3000 or above would land on, and be overwritten by or
            // overwrite, an English key. For example, row 0's English lands on key 3000.
            if (row.english)
                t.insert(row.id + 3000, QString::fromUtf8(row.english));
        }
        // The maker's name, read by its number only: it forms the data path.
        t.insert(9999, QStringLiteral("Varnel"));
        // The filled hash is returned by value and becomes the static, so the lambda's local is
        // not kept.
        return t;
    }();
    // The reference stays valid until program exit, since it refers to a function-local static.
    return table;
}
