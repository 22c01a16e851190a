#pragma once

#include <QDialog>

#include <optional>

class LiveReadingBar;
class QDateEdit;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class ReferenceEntry;
class UserPrompt;
class tCANopenDMU;

// The two-point adjustment: point 1 near the range start, point 2 near the range end,
// then store with new calibration dates. Cancel resets the node so nothing stays, and so do
// Escape and the window's close control once a point was sent. A live reading shows the
// pressure while the dialog waits; the dialog is modal to its main window only.
class TCalibrationForm : public QDialog {
    Q_OBJECT
public:
    explicit TCalibrationForm(UserPrompt& prompt, QWidget* parent = nullptr);

    // Sets the dialog up for the transmitter and shows it modally.
    int Execute(tCANopenDMU& dmu);
    // The part of Execute before the dialog is shown (tests show it themselves).
    void prepare(tCANopenDMU& dmu);

    void SetComponentState(quint8 step);
    quint8 Step() const { return m_step; }

    void FormActivate();
    void btnConfirmClick();
    void btnCancelClick();
    void edReferenzValueChange();
    void ComboBoxUnitChange();
    void SpinEditCaliCycleChange();

    LiveReadingBar& liveReading() { return *m_live; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void confirmPoint(bool second);
    double rangeInUnit(quint8 unit) const;

    UserPrompt& m_prompt;
    tCANopenDMU* m_dmu = nullptr;
    // The points as the transmitter held them after their writes, for the read-back after the store.
    std::optional<double> m_heldPoint[2];
    quint8 m_step = 0;
    bool m_activated = false;
    bool m_changed = false; // a point was sent: closing must reset the node

    QPlainTextEdit* MemoHint;
    LiveReadingBar* m_live;
    ReferenceEntry* m_reference;
    QPushButton* btnConfirm;
    QPushButton* btnCancel;
    QFrame* PanelCaliCycle;
    QLabel* LabelKaliZyklus1;
    QSpinBox* SpinEditCaliCycle;
    QLabel* LabelKaliZyklus2;
    QDateEdit* DateTimePickerCaliDate;
};
