#pragma once

#include <QString>

// Where the program keeps its data: GenericDataLocation / maker folder / program name
// (XDG_DATA_HOME moves it). The desktop program and the command line share it.
class tPathes {
public:
    static tPathes& instance();

    static constexpr const char* ProgramName = "kestrel-canopen";

    // Creates the directory with its parents on first use; throws ePathes.
    QString GetDataDirectory();
    // Sets the maker folder and forgets every cached path.
    void SetMakerFolder(const QString& makerFolder);

    // The settings file: data directory / program name + ".ini".
    QString SettingsFilePath();

private:
    tPathes() = default;
    QString m_makerFolder = QStringLiteral("Varnel Produktion");
    QString m_dataDirectory;
};
