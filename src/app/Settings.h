#pragma once

#include <QList>
#include <QPair>
#include <QString>

class IniFile;
class QLocale;

// The settings file's keys with their defaults. Each read opens the file, reads and
// closes it again; nothing is cached. Reads throw eKestrel when the file is corrupt
// (unreadable, or a number that is no number); callers show text 128 and use the
// fallbacks below.
namespace Settings {

struct MainSettings {
    int lastBitrate = 3;
    int lastNodeId = 1;
    int timeout = 500;
    int language = -1;
    bool dkdLabor = false;
    bool bootloader = false;
    bool kundenSW = false;
    bool expert = false;

    // What the main window uses after a corrupt file: note timeout 100 and English.
    static MainSettings corruptFallback();
};

struct PcanSettings {
    int hardware = 0;
    QString ioAddress = QStringLiteral("0378");
    int irq = 7;
    // The I/O address read as hexadecimal; throws eKestrel when it is none or above FFFF. The
    // address itself stays text, as the settings dialog shows and keeps it.
    quint32 ioPort() const;
};

struct SearchSettings {
    int startSearch = 1;
    int endSearch = 127;
    int timeoutSearch = 100;
};

// Access codes and the service-mode word, four characters each ([Access] section).
// Never shown in the interface, never written to a report or log.
struct AccessSettings {
    QString calibration;
    QString configuration;
    QString memory;
    QString serviceMode;
    static AccessSettings defaults();
};

QString filePath();

MainSettings readMain();
PcanSettings readPcan();
SearchSettings readSearch(); // raw values; the search applies its own range checks
// [Global] SearchOneByOne=1: probe node after node instead of the whole range at once
// (false when missing or unreadable).
bool readSearchOneByOne();
AccessSettings readAccess();
// The [Driver] section in file order (library choice and options for CAN_SetOption).
QList<QPair<QString, QString>> readDriverSection();

void writeLastBitrate(int index);
void writeLastNodeId(int id);
void writeLanguage(int language);
void writePcan(const PcanSettings& pcan);
void writeDriverValue(const QString& key, const QString& value);

// System language rule: masked with 0x2FF, 7 (German of any country) gives 0, else 1.
int languageForSystemId(quint16 languageId);
// Windows-style language identifier of a locale (German/Germany 0x0407, French 0x040C, ...).
quint16 languageIdForLocale(const QLocale& locale);
// The system's default language identifier (Windows style, e.g. 0x0407), from the locale.
quint16 systemLanguageId();
// Language 0 or 1 unchanged; -1, and any other value (no texts exist for it), by the system language.
int resolveLanguage(int stored, quint16 systemLanguageId);

} // namespace Settings
