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
