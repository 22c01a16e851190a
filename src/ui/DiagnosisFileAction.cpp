#include "ui/DiagnosisFileAction.h"

#include "ui/MainWindowContext.h"

void WriteDiagnosisFile(MainWindowContext&) {}
