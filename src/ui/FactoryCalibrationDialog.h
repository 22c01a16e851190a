#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class FactoryCalibration;
class LiveReadingBar;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QUrl;
class ReferenceEntry;
class UserPrompt;
class tCANopenDMU;

// The factory calibration: point 1 at the range start, point 2 at the range end,
// point 1 again for the zero, then close. The work of each step is FactoryCalibration;
// this dialog shows the steps, a live reading while it waits, the result at the end, and
// keeps the operator from acting while a step runs. It is modal to its main window only, so
// the simulated bench stays usable beside it.
class TFactoryCalibrationForm : public QDialog {
    Q_OBJECT
public:
    explicit TFactoryCalibrationForm(UserPrompt& prompt, QWidget* parent = nullptr);
    ~TFactoryCalibrationForm() override;

    // Sets the dialog up for the transmitter and shows it modally; returns at once
    // (without showing it) when the nameplate cannot be read.
    int Execute(tCANopenDMU& dmu);
    // The part of Execute before the dialog is shown; false when it must not be shown.
    // Tests pass their own data directory.
    bool prepare(tCANopenDMU& dmu, const QString& dataDirectory = QString());

    void ShowStep(quint8 step);
    quint8 Step() const { return m_step; }
    FactoryCalibration& procedure() { return *m_calibration; }

    void FormActivate();
    void btnConfirmClick();
    void btnCancelClick();
    void SpinEditCaliCycleChange();
    void DateTimePickerCaliDateExit();
    void ButtonRestoreClick();
    // The record PDF of the backup chosen in the restore list, made and opened.
    void ButtonRecordClick();
    // Where Close wrote the calibration's record; empty when it wrote none.
    QString recordPath() const { return m_recordPath; }

    // Replaceable by tests: opens a document (default: the desktop's viewer).
    std::function<bool(const QUrl&)> openDocument;
    LiveReadingBar& liveReading() { return *m_live; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runStep(quint8 next, bool (FactoryCalibration::*step)(double, quint8));
    void setHint(const QStringList& lines);
    void showResult(bool shown);
    void showResultLines(const QStringList& lines);
    void finish(int result);

    UserPrompt& m_prompt;
    tCANopenDMU* m_dmu = nullptr;
    std::unique_ptr<FactoryCalibration> m_calibration;
    QString m_recordPath;
    quint8 m_step = 0;
    bool m_activated = false;
    bool m_running = false;

    QGroupBox* GroupBoxLabel;
    QPlainTextEdit* MemoLabel;
    QGroupBox* GroupBoxKalibrierung;
    QPlainTextEdit* MemoHint;
    QPlainTextEdit* MemoResult;
    LiveReadingBar* m_live;
    ReferenceEntry* m_reference;
    QPushButton* btnConfirm;
    QPushButton* btnCancel;
    QFrame* PanelCaliCycle;
    QLabel* LabelKaliZyklus1;
    QSpinBox* SpinEditCaliCycle;
    QLabel* LabelKaliZyklus2;
    QDateEdit* DateTimePickerCaliDate;
    QPushButton* ButtonRestore;
    QPushButton* ButtonRecord;
    QSpinBox* SpinEditIniIndex;
    QLabel* LabelRestore1;
};
