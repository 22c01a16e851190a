#pragma once

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;
class QTableWidget;
class QToolBar;
class QToolButton;
class QAction;
class QKeyEvent;
class tCANopenDMU;
class UserPrompt;

// The node search dialog: probes a range of node IDs and lets the operator pick one.
class TFormSlaveSuchen : public QDialog {
    Q_OBJECT
public:
    enum SearchStateValue : quint8 { SetUp = 0, Searching = 1, StopRequested = 2, Idle = 3, Closing = 4 };

    TFormSlaveSuchen(UserPrompt& prompt, QWidget* parent = nullptr);

    // Sets the object's node ID to 0, shows the dialog modally; the chosen node comes
    // back in the object's node ID (0: none).
    int SearchDevice(tCANopenDMU& dmu);
    // The part of SearchDevice before the dialog is shown (tests drive it without exec).
    void prepare(tCANopenDMU& dmu);

    void SetSearchState(quint8 state);
    quint8 SearchState() const { return m_state; }

    void SpeedButtonStartSearchClick();
    void SpeedButtonExitClick();
    void SpeedButtonConnectClick();
    void StringGridDblClick();
    void PopupMenuKopierenClick();

    // The text Copy puts on the clipboard.
    QString copyText() const;

    void reject() override;

protected:
    // Enter starts the search (the dialog has no default push button to take it).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SearchListListener;
    QString cell(int gridRow, int column) const; // grid row 0 is the header
    void setCell(int gridRow, int column, const QString& text);
    void fitColumns();
    int leastColumnWidth(int column) const;

    UserPrompt& m_prompt;
    tCANopenDMU* m_dmu = nullptr;
    quint8 m_state = SetUp;
    bool m_closeAfterSearch = false;

    QToolBar* ToolBar1;
    QToolButton* SpeedButtonStartSearch;
    QToolButton* SpeedButtonConnect;
    QToolButton* SpeedButtonExit;
    QTableWidget* StringGrid;
    QProgressBar* ProgressBar;
    QPlainTextEdit* MemoZwischenablage;
    QAction* PopupMenuKopieren;
};
