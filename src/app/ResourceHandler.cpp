/*
 * Serves table texts by id and language, with English ids offset by 3000 (text 133 in English is
 * 3133), and fills "%s" placeholders.
 */
#include "app/ResourceHandler.h"

#include "app/TextTable.h"

TResourceHandler& TResourceHandler::instance()
{
    static TResourceHandler handler;
    return handler;
}

QString TResourceHandler::GetString(int id) const
{
    return storedTexts().value(id + 3000 * LanguageIndex);
}

QString TResourceHandler::StoredText(int number)
{
    return storedTexts().value(number);
}

const QStringList& TResourceHandler::LanguageNames()
{
    static const QStringList names{QStringLiteral("Deutsch"), QStringLiteral("English")};
    return names;
}

QString FillPlaceholders(QString text, const QStringList& values)
{
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        text.replace(at, 2, value);
        // The search goes on after the inserted value, so "%s" with ["A%s","B"] gives "A%s" first
        // and then fills the next "%s" with "B".
        from = at + value.size();
    }
    return text;
}
