/*
 * Loads the chart library on first use, caches the resolved factory or the load error per library
 * name, then asks the factory for a chart.
 */
#include "ui/RecorderChart.h"

#include "can/ProgramLibrary.h"

#include <QHash>
#include <QLibrary>

QString RecorderChart::libraryName = QString::fromLatin1(kRecorderChartLibrary);

RecorderChart* RecorderChart::create(QWidget* parent, QString& error)
{
    struct Loaded {
        RecorderChartFactory factory = nullptr;
        QString error;
    };
    // Loaded once and kept for the rest of the run, as Qt's own plugins are.
    static QHash<QString, Loaded> libraries;
    auto it = libraries.find(libraryName);
    if (it == libraries.end()) {
        Loaded loaded;
        auto* library = new QLibrary;
        if (loadProgramLibrary(*library, libraryName))
            loaded.factory = reinterpret_cast<RecorderChartFactory>(library->resolve(kRecorderChartFactory));
        if (!loaded.factory) {
            loaded.error = library->errorString();
            delete library;
        }
        // Failures are cached too: a missing library is tried once per name, and later calls
        // return its stored error.
        it = libraries.insert(libraryName, loaded);
    }
    if (!it->factory) {
        error = it->error;
        return nullptr;
    }
    return it->factory(parent);
}
