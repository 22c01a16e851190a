#pragma once

#include <QString>
#include <QStringList>

// The process-wide text provider: German text of id N under N, English under N + 3000.
class TResourceHandler {
public:
    static TResourceHandler& instance();

    // 0 German, 1 English; plain assignment, nothing is notified.
    int LanguageIndex = 1;

    // Text of the id in the current language, or empty when none is stored.
    QString GetString(int id) const;
    // Text stored under the raw number (9999 holds the maker's name in one language only).
    static QString StoredText(int number);

    static const QStringList& LanguageNames();

private:
    TResourceHandler() = default;
};

// Shorthand for the current language's text of an id.
inline QString tr_id(int id) { return TResourceHandler::instance().GetString(id); }

// A text the table does not hold, in the current language (UTF-8 literals).
inline QString localText(const char* german, const char* english)
{
    return QString::fromUtf8(TResourceHandler::instance().LanguageIndex == 0 ? german : english);
}

// The "%s" placeholders of a table text filled in order (text 133: manufacturer and type); a
// value that itself holds "%s" stays as it is. Placeholders left over stay too.
QString FillPlaceholders(QString text, const QStringList& values);
