#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class tCANopenDMU;

// The live reading of the calibration dialogs: the transmitter's field value and pressure, read
// about every 500 ms while the bar is shown and its dialog waits for the operator, so the
// operator sees the pressure settle before confirming. On the built-in simulator it also holds
// the button that opens the simulated bench, which stays usable beside the dialog.
class LiveReadingBar : public QWidget {
    Q_OBJECT
public:
    explicit LiveReadingBar(QWidget* parent = nullptr);

    // Reads `dmu` from now on; `unit` answers the unit index the pressure is shown in.
    void start(tCANopenDMU& dmu, std::function<quint8()> unit);
    // Readings only while the dialog waits for a pressure to be applied (its measuring steps);
    // otherwise nothing is sent and the reading is blank.
    void setActive(bool active);
    // One reading now (when active).
    void refresh();
    void setInterval(int milliseconds);

    // No readings while a step (or any other transfer of the dialog) runs.
    class Pause {
    public:
        explicit Pause(LiveReadingBar& bar);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        LiveReadingBar& m_bar;
    };

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();
    void openBench();

    QLabel* lblLiveReading;
    QPushButton* btnSimulatedBench;
    QTimer* m_timer;
    tCANopenDMU* m_dmu = nullptr;
    std::function<quint8()> m_unit;
    int m_paused = 0;
    int m_interval = 500;
    bool m_active = false;
};
