#pragma once

#include <QDialog>

class tCANopenDMU;
class UserPrompt;

// The node search dialog: probes a range of node IDs and lets the operator pick one.
class TFormSlaveSuchen : public QDialog {
    Q_OBJECT
public:
    TFormSlaveSuchen(UserPrompt& prompt, QWidget* parent = nullptr);

    // Sets the object's node ID to 0, shows the dialog modally; the chosen node comes
    // back in the object's node ID (0: none).
    int SearchDevice(tCANopenDMU& dmu);

private:
    UserPrompt& m_prompt;
    tCANopenDMU* m_dmu = nullptr;
};
