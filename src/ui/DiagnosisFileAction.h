#pragma once

class MainWindowContext;

// "Create diagnosis file": asks for the file name, reads the transmitter's identity
// and memory windows and writes the file (nothing is read when the operator cancels).
void WriteDiagnosisFile(MainWindowContext& context);
