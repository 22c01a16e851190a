#pragma once

#include <QString>

// Text from a device (a name, a head number, the characters of a value) shown in a text output
// or a report: its control characters as escapes ("\t", "\r", "\n", "\x1B"), so that a tab or a
// line end cannot break a report's columns and lines, and an escape sequence never reaches the
// terminal. `keepTabs` for a line whose tabs are its own column separators.
inline QString escapeControlCharacters(const QString& text, bool keepTabs = false)
{
    auto isControl = [keepTabs](char16_t c) {
        return (c < 0x20 && !(keepTabs && c == u'\t')) || (c >= 0x7F && c <= 0x9F);
    };
    bool any = false;
    for (const QChar c : text)
        any = any || isControl(c.unicode());
    if (!any)
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            shown += c;
        else if (u == u'\t')
            shown += QLatin1String("\\t");
        else if (u == u'\r')
            shown += QLatin1String("\\r");
        else if (u == u'\n')
            shown += QLatin1String("\\n");
        else
            shown += QLatin1String("\\x") + QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
    }
    return shown;
}
