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
        DiagnosisReadCount reads;
        const QByteArray content =
            DiagnosisFileContent(BuildDiagnosisLines(dmu, &prompt, QDateTime::currentDateTime(), &reads));

        // A failed write leaves an existing file as it was.
        QString reason;
        if (!saveFile(path, content, &reason))
            throw eKestrel(QStringLiteral("The diagnosis file \"%1\" could not be written: %2").arg(path, reason));
        QString written = localStatusText("Diagnosedatei geschrieben: %1", "Diagnosis file written to %1")
                              .arg(QDir::toNativeSeparators(path));
        // A file written while the node or the bus went away must not read as a good one.
        if (reads.failed > 0)
            written += localStatusText(" (%1 von %2 Lesezugriffen fehlgeschlagen)", " (%1 of %2 reads failed)")
                           .arg(reads.failed)
                           .arg(reads.reads);
        context.showStatusMessage(written);
    });
}
