#pragma once

#include <QGroupBox>

class MainWindowContext;
class QPlainTextEdit;
class QPushButton;

// Group "Ostel" on the "Diverses" tab: one click on the panel runs the customer test; its lines
// go to the pane below, which "EE Write Multiple" also writes its failure lines to.
class CustomerTestGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit CustomerTestGroup(MainWindowContext& context, QWidget* parent = nullptr);

    void PanelOstelTestClick();
    QPlainTextEdit* memoTest() const { return MemoTest; }

private:
    MainWindowContext& m_ctx;
    QPushButton* PanelOstelTest;
    QPlainTextEdit* MemoTest;
};
