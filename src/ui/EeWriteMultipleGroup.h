#pragma once

#include <QGroupBox>

class MainWindowContext;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "EE Write Multiple" on the development page's "Diverses" tab: a list of (address, value)
// pairs written one by one into the EEPROM window. Its failure lines go to the customer test's
// pane `MemoTest`, which the two groups share.
class EeWriteMultipleGroup : public QGroupBox {
    Q_OBJECT
public:
    EeWriteMultipleGroup(MainWindowContext& context, QPlainTextEdit* memoTest, QWidget* parent = nullptr);

    void ButtonEEWrMulClick();

private:
    MainWindowContext& m_ctx;
    QTableWidget* StringGridEEWriteMul;
    QPushButton* ButtonEEWrMul;
    QPlainTextEdit* MemoTest;
};
