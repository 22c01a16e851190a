/*
 * Turns the command line into StartupOptions in one pass that stops at the first error, whose text
 * goes into the result's error field, and afterwards checks that --simulate and --driver were not
 * both given. startupUsage lists only the public options, and buildDriverConfig hands the [Driver]
 * section and the command-line driver choices to DriverConfig::compose.
 */
#include "ui/StartupOptions.h"

StartupOptions parseStartupOptions(const QStringList& arguments)
{
    StartupOptions result;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Takes the following argument and moves i past it; at the end of the list it sets the
        // error and returns empty, so later checks see an error already set and keep it. For the
        // arguments "--driver" alone the error is "--driver needs a value".
        auto value = [&](const char* name) -> QString {
            if (i + 1 >= arguments.size()) {
                result.error = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
                return QString();
            }
            return arguments[++i];
        };
        if (arg == QLatin1String("--simulate")) {
            result.simulate = true;
        } else if (arg == QLatin1String("--driver")) {
            result.driver = value("--driver");
        } else if (arg == QLatin1String("--option")) {
            const QString option = value("--option");
            // No '=' gives -1 and a leading '=' gives 0, both errors; "Bitrate=" is taken with an
            // empty value, and " Plugin = x " becomes the pair Plugin and x, in command-line
            // order.
            const int eq = option.indexOf(QLatin1Char('='));
            if (result.error.isEmpty() && eq <= 0)
                result.error = QStringLiteral("--option needs KEY=VALUE, not '%1'").arg(option);
            else if (result.error.isEmpty())
                result.options.append({option.left(eq).trimmed(), option.mid(eq + 1).trimmed()});
        } else if (arg == QLatin1String("--screenshot")) {
            result.screenshot = value("--screenshot");
        } else if (arg == QLatin1String("--connect")) {
            bool ok = false;
            const QString text = value("--connect");
            // toInt fails on text that is not a decimal number; only IDs 1 to 127 pass.
            result.connectNode = text.toInt(&ok);
            if (result.error.isEmpty() && (!ok || result.connectNode < 1 || result.connectNode > 127))
                result.error = QStringLiteral("--connect needs a node ID 1..127, not '%1'").arg(text);
        } else if (arg == QLatin1String("--lang")) {
            const QString text = value("--lang");
            // de gives 0 and en gives 1; -1 is left for the settings to decide.
            if (text == QLatin1String("de"))
                result.language = 0;
            else if (text == QLatin1String("en"))
                result.language = 1;
            else if (result.error.isEmpty())
                result.error = QStringLiteral("--lang needs de or en, not '%1'").arg(text);
        } else if (arg == QLatin1String("--dialog")) {
            result.dialog = value("--dialog");
            if (result.error.isEmpty() && result.dialog != QLatin1String("about") &&
                result.dialog != QLatin1String("settings"))
                result.error = QStringLiteral("--dialog needs about or settings, not '%1'").arg(result.dialog);
        } else if (arg == QLatin1String("--help-document")) {
            result.helpDocument = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.help = true;
        } else {
            result.error = QStringLiteral("unknown argument '%1'").arg(arg);
        }
        // The loop ends at the first error, so later arguments are not looked at.
        if (!result.error.isEmpty())
            break;
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (result.error.isEmpty() && result.simulate && !result.driver.isEmpty())
        result.error = QStringLiteral("--simulate and --driver exclude each other");
    return result;
}

QString startupUsage()
{
    return QStringLiteral(
        "usage: kestrel-canopen [--simulate | --driver PATH] [--option KEY=VALUE]...\n"
        "  --simulate          use the built-in simulated bus\n"
        "  --driver PATH       use this driver library for every adapter type\n"
        "  --option KEY=VALUE  hand an option to the driver (repeatable)\n"
        "Without them the [Driver] section of the settings file decides.\n");
}

DriverConfig buildDriverConfig(const QList<QPair<QString, QString>>& driverSection, const StartupOptions& options)
{
    return DriverConfig::compose(driverSection, options.simulate, options.driver, options.options);
}
