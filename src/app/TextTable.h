#pragma once

#include <QHash>
#include <QString>

// Every operator text by its stored number: German under N, English under N + 3000.
const QHash<int, QString>& storedTexts();
