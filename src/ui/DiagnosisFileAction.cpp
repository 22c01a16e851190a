#include "ui/DiagnosisFileAction.h"

#include "common/KestrelError.h"
#include "common/SaveFile.h"
#include "common/UserPrompt.h"
#include "tools/DiagnosisFile.h"
#include "transmitter/CANopenDMU.h"
#include "ui/BusLoop.h"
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
        QStringList lines;
        {
            BusLoop loop(context, localStatusText("Diagnosedatei", "Diagnosis file"));
            DiagnosisRun run;
            run.next = [&](int done, int total) { return loop.next(done, total); };
            // A node that does not answer would take a timeout per read: ask, as the OD scan does.
            run.goOn = [&](int unanswered) {
                if (prompt.confirmYesNo(localStatusText("Der Knoten hat %1 Lesezugriffe in Folge nicht beantwortet. "
                                                        "Diagnosedatei fortsetzen?",
                                                        "The node left %1 reads in a row unanswered. "
                                                        "Go on with the diagnosis file?")
                                            .arg(unanswered))
                    == UserPrompt::Answer::Yes)
                    return true;
                loop.stop(localStatusText("Knoten antwortet nicht", "node does not answer"));
                return false;
            };
            lines = BuildDiagnosisLines(dmu, nullptr, QDateTime::currentDateTime(), &reads, run);
            if (!reads.complete) {
                loop.stopped();
                // Half a memory dump must not pass for a diagnosis file: nothing is written.
                loop.reportStop(
                    localStatusText("Lesezugriff %1 von %2, Datei nicht geschrieben", "read %1 of %2, file not written")
                        .arg(reads.reads + 1)
                        .arg(DiagnosisReadTotal(dmu.Type)));
                return;
            }
        }
        const QByteArray content = DiagnosisFileContent(lines);

        // A failed write leaves an existing file as it was.
        QString reason;
        if (!saveFile(path, content, &reason))
            throw eKestrel(QStringLiteral("The diagnosis file \"%1\" could not be written: %2").arg(path, reason));
        // The outcome first: a long folder may be shortened, the count never.
        QString written = localStatusText("Diagnosedatei geschrieben", "Diagnosis file written");
        // A file written while the node or the bus went away must not read as a good one.
        if (reads.failed > 0)
            written += localStatusText(" (%1 von %2 Lesezugriffen fehlgeschlagen)", " (%1 of %2 reads failed)")
                           .arg(reads.failed)
                           .arg(reads.reads);
        context.showFileNote(written, path);
    });
}
