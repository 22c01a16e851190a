// kestrel-cli on any argument list, in-process, on the deterministic simulated demo bus: it
// ends with one of its exit codes and a message for every failure.
//
// Input: the arguments, separated by NUL. The list always starts with --simulate, so no other
// driver library is ever loaded; a '/' becomes '_', so files named in options (a bus
// description, a state file) stay in the run's scratch directory; times and repeats are capped
// so a run costs milliseconds.

#include "FuzzSupport.h"

#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "cli/Cli.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// Long waits are legitimate requests, not findings: keep them short.
QString capped(const QString& name, const QString& value)
{
    const std::pair<const char*, const char*> caps[] = {
        {"--timeout", "5"}, {"--interval", "1"}, {"--repeat", "3"}};
    for (const auto& [option, cap] : caps) {
        if (name != QLatin1String(option))
            continue;
        bool ok = false;
        const qlonglong n = value.trimmed().toLongLong(&ok, 0);
        if (!ok || n > QString::fromLatin1(cap).toLongLong())
            return QString::fromLatin1(cap);
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("XDG_DATA_HOME", fuzz::scratchDir().toLocal8Bit());
    QDir::setCurrent(fuzz::scratchDir());
    // A short SDO and search timeout for the nodes the demo bus lacks.
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999)); // as runCli sets it
    const QString settings = QStringLiteral("[Global]\r\nTimeout=5\r\nTimeoutSearch=2\r\n");
    QFile file(tPathes::instance().SettingsFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.toUtf8()) < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    QStringList args{QStringLiteral("--simulate"), QStringLiteral("--option"), QStringLiteral("Deterministic=1")};
    while (!in.empty() && args.size() < 40) {
        QString arg = QString::fromUtf8(in.until('\0'));
        arg.replace(QLatin1Char('/'), QLatin1Char('_'));
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 0)
            arg = arg.left(eq + 1) + capped(arg.left(eq), arg.mid(eq + 1));
        else if (!args.isEmpty())
            arg = capped(args.last(), arg);
        args << arg;
    }
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    const int exit = runCli(args, out, err);
    out.flush();
    err.flush();
    FUZZ_CHECK(exit >= CliOk && exit <= CliNoBus, "an exit code outside 0..4");
    FUZZ_CHECK(exit == CliOk || !errText.trimmed().isEmpty(), "a failure without a message");
    return 0;
}
