#include "ui/DiagnosisFileAction.h"

#include "common/KestrelError.h"
#include "common/SaveFile.h"
#include "common/UserPrompt.h"
#include "tools/DiagnosisFile.h"
#include "transmitter/CANopenDMU.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindowContext.h"
#include "ui/WindowStatusBar.h"

#include <QDateTime>
#include <QDir>

void WriteDiagnosisFile(MainWindowContext& context)
{
    UserPrompt& prompt = context.prompt();
    runGuarded(prompt, [&] {
        tCANopenDMU& dmu = context.dmu();
        // A type without memory windows gets no file: say so before asking for a name.
        if (!HasDiagnosisBlocks(dmu.Type))
            throw eCANopen(QStringLiteral("Unknown DMU Type"));
        const QString path =
            context.chooseSaveFile(QStringLiteral("Diagnosis %1.txt").arg(dmu.SerialNumber), QString());
        if (path.isEmpty())
            return;
        const QByteArray content = DiagnosisFileContent(BuildDiagnosisLines(dmu, &prompt, QDateTime::currentDateTime()));

        // A failed write leaves an existing file as it was.
        QString reason;
        if (!saveFile(path, content, &reason))
            throw eKestrel(QStringLiteral("The diagnosis file \"%1\" could not be written: %2").arg(path, reason));
        context.showStatusMessage(localStatusText("Diagnosedatei geschrieben: %1", "Diagnosis file written to %1")
                                      .arg(QDir::toNativeSeparators(path)));
    });
}
