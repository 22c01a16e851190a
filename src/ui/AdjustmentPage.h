/*
 * Declares the adjustment page as a DevicePage that overrides the base's connection-state,
 * node-connected and text hooks. It exposes public handlers for the method radio group, the
 * zero-offset read, write and edit change, auto zero, starting the adjustment, the tab being
 * shown, and reading and writing the dates. The widget pointers have no initializer, so they hold
 * indeterminate values until they are assigned.
 */
#pragma once

#include "ui/DevicePage.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Page `tabCalibration` of the main window: input offset, auto zero, the two-point
// adjustment and the calibration dates.
class AdjustmentPage : public DevicePage {
    Q_OBJECT
public:
    explicit AdjustmentPage(MainWindowContext& context, QWidget* parent = nullptr);

    void connectionStateChanged(ConnectionState state) override;
    void nodeConnected() override;
    void applyTexts() override;

    void RadioGroupCaliMethodClick();
    void btnReadZeroOffsetClick();
    void btnWriteZeroOffsetClick();
    void btnAutoZeroClick();
    void EditBoxZeroOffsetChange();
    void btnCalibrationClick();
    void tabCalibrationShow();
    void btnReadCalibrationDateClick();
    void btnWriteCalibrationDateClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool calibrationLocked() const; // N-A1 V1 supports no adjustment
    bool readCalibrationDates(); // false when it was stopped or another one runs

    // This is the only data member that is not a widget pointer, and the only one with an in-class
    // initializer.
    bool m_datesBusy = false;

    QGroupBox* RadioGroupCaliMethod;
    QRadioButton* RadioGroupCaliMethodItem0;
    QRadioButton* RadioGroupCaliMethodItem1;
    QGroupBox* GroupBoxZeroOffset;
    QLineEdit* EditBoxZeroOffset;
    QComboBox* ComboBoxUnitCalibration;
    QPushButton* btnReadZeroOffset;
    QPushButton* btnWriteZeroOffset;
    QPushButton* btnAutoZero;
    QGroupBox* GroupBoxInputScaling;
    QPushButton* btnStartCalibration;
    QGroupBox* GroupBoxCalibrationDate;
    QGroupBox* GroupBoxOldCalDate;
    QGroupBox* GroupBoxNewCalDate;
    QLabel* lblLastCalibrationDate;
    QLabel* lblNextCalibrationDate;
    // The DMU date editors sit in the old-date group beside the last and next labels, while
    // dtpLastCalDate and dtpNextCalDate belong to the new-date group.
    QDateEdit* dtpLastCalibrationDateDMU;
    QDateEdit* dtpNextCalibrationDateDMU;
    QLabel* lblLastCalDateNew;
    QLabel* lblNextCalDateNew;
    QDateEdit* dtpLastCalDate;
    QDateEdit* dtpNextCalDate;
    QPushButton* btnReadCalibrationDate;
    QPushButton* btnWriteCalibrationDate;
};
