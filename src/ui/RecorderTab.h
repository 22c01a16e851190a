#pragma once

#include "tools/RecorderSeries.h"
#include "ui/DevicePage.h"

#include <QDateTime>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QListView;
class QMenu;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class RecorderChart;
class RecorderTableModel;

// Development page, tab "Schreiber": records the pressure value at a fixed interval as a chart
// and as a table. The samples live in a RecorderSeries; the chart draws its reduction.
class RecorderTab : public DevicePage {
    Q_OBJECT
public:
    explicit RecorderTab(MainWindowContext& context, QWidget* parent = nullptr);
    ~RecorderTab() override;

    void connectionStateChanged(ConnectionState state) override;

    void CheckBoxAufzeichnenClick();
    void TimerSchreiberTimer();
    void ToolButton2Click();
    void Clear1Click() { ToolButton2Click(); }
    void ToolButtonSaveClick();

    const RecorderSeries& series() const { return m_series; }
    QTimer* timer() const { return TimerSchreiber; }
    // At most this long between a sample and its line in a table that is in sight.
    static constexpr int kTableCatchUpMs = 250;
    // Null when its library could not be loaded (the chart tab then says why).
    RecorderChart* chart() const { return Chart1; }
    // The label of the chart point nearest to `x` (the hover tip): its date and time and value.
    QString pointLabel(double x) const;

    // Time of the samples; tests and screenshots fix it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopRecording();
    // Shows the table's new lines (and follows them when it was at its end).
    void catchUpTable();
    // Draws what the last sample changed, or everything when more changed (or `all`).
    void refreshChart(bool all = false);
    void fitAxes();
    void refreshInfo();

    RecorderSeries m_series;
    bool m_chartDirty = false;
    // What the line series holds: the series' chart after this many points and reshapes,
    // and how many points its last bucket drew.
    qsizetype m_drawnPoints = 0;
    qsizetype m_drawnBuckets = 0;
    quint64 m_drawnReshapes = 0;
    qsizetype m_drawnTail = 0;
    bool m_axesFit = false; // false: set both axes afresh at the next drawing
    qint64 m_fitFirst = -1; // the first point's time when the time axis was set

    QToolButton* ToolButton2;
    QToolButton* ToolButtonSave;
    QCheckBox* CheckBoxAufzeichnen;
    QSpinBox* SpinEditChart;
    QLabel* LabelSchreiberInfo;
    QTimer* TimerSchreiber;
    QTimer* m_tableCatchUp;
    QTabWidget* PageControlSchreiber;
    RecorderChart* Chart1 = nullptr;
    QListView* MemoSchreiber;
    RecorderTableModel* m_model;
    QMenu* PopupMenuChart;
    QAction* Clear1;
};
