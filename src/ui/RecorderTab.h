#pragma once

#include "tools/RecorderSeries.h"
#include "ui/DevicePage.h"

class QAction;
class QCheckBox;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QListView;
class QMenu;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QValueAxis;
class RecorderTableModel;

// Development page, tab "Schreiber": records the pressure value at a fixed interval as a chart
// and as a table. The samples live in a RecorderSeries; the chart draws its reduction.
class RecorderTab : public DevicePage {
    Q_OBJECT
public:
    explicit RecorderTab(MainWindowContext& context, QWidget* parent = nullptr);
    ~RecorderTab() override;

    void CheckBoxAufzeichnenClick();
    void TimerSchreiberTimer();
    void ToolButton2Click();
    void Clear1Click() { ToolButton2Click(); }
    void ToolButtonSaveClick();

    const RecorderSeries& series() const { return m_series; }
    QTimer* timer() const { return TimerSchreiber; }
    QLineSeries* chartSeries() const { return Series1; }

private:
    void refreshChart();
    void refreshInfo();

    RecorderSeries m_series;
    bool m_chartDirty = false;

    QToolButton* ToolButton2;
    QToolButton* ToolButtonSave;
    QCheckBox* CheckBoxAufzeichnen;
    QSpinBox* SpinEditChart;
    QLabel* LabelSchreiberInfo;
    QTimer* TimerSchreiber;
    QTabWidget* PageControlSchreiber;
    QChartView* Chart1;
    QLineSeries* Series1;
    QValueAxis* m_axisX;
    QValueAxis* m_axisY;
    QListView* MemoSchreiber;
    RecorderTableModel* m_model;
    QMenu* PopupMenuChart;
    QAction* Clear1;
};
