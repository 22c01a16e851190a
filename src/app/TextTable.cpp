#include "app/TextTable.h"

namespace {

struct TextRow {
    int id;
    const char* german;  // UTF-8
    const char* english; // UTF-8, nullptr when the id has no English text
};

// clang-format off
const TextRow kTexts[] = {
    {0, "Kestrel CANopen", "Kestrel CANopen"},
};
// clang-format on

} // namespace

const QHash<int, QString>& storedTexts()
{
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        for (const TextRow& row : kTexts) {
            t.insert(row.id, QString::fromUtf8(row.german));
            if (row.english)
                t.insert(row.id + 3000, QString::fromUtf8(row.english));
        }
        t.insert(9999, QStringLiteral("Varnel"));
        return t;
    }();
    return table;
}
