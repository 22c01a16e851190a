#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The recorder's chart: a line of the pressure (bar) over the samples' times, x in milliseconds
// since the epoch. It lives in a library of its own (libkestrel_recorderchart.so, with Qt Charts
// and the OpenGL libraries under it), loaded when the recorder is first made, so the program
// starts without them.
class RecorderChart {
public:
    virtual ~RecorderChart() = default;

    // The chart's widget (the chart object itself), owned by its parent.
    virtual QWidget* widget() = 0;

    virtual int count() const = 0;
    virtual QPointF at(int index) const = 0;
    virtual QList<QPointF> points() const = 0;
    virtual void append(const QList<QPointF>& points) = 0;
    virtual void replace(int index, const QPointF& point) = 0;
    virtual void removePoints(int index, int count) = 0;
    virtual void replaceAll(const QList<QPointF>& points) = 0;

    virtual QDateTime timeMin() const = 0;
    virtual QDateTime timeMax() const = 0;
    virtual void setTimeRange(const QDateTime& min, const QDateTime& max) = 0;
    virtual void setTimeFormat(const QString& format) = 0;
    virtual double valueMin() const = 0;
    virtual double valueMax() const = 0;
    virtual void setValueRange(double min, double max) = 0;
    // Ticks, the ends included; the ranges are whole steps, so the ticks fall on round values.
    virtual void setTimeTicks(int count) = 0;
    virtual int timeTicks() const = 0;
    virtual void setValueTicks(int count, int decimals) = 0;
    virtual int valueTicks() const = 0;
    // The value labels' texts as the chart draws them (the locale's decimal separator).
    virtual QStringList valueLabels() const = 0;

    // The pointer came onto the line at `point`, or left it.
    std::function<void(const QPointF& point, bool entered)> hovered;

    // A new chart as a child of `parent`; null with `error` set when the library is missing.
    static RecorderChart* create(QWidget* parent, QString& error);
    // The library's file name (tests name a missing one).
    static QString libraryName;
};

// The library's one entry point.
using RecorderChartFactory = RecorderChart* (*)(QWidget* parent);
inline constexpr const char* kRecorderChartFactory = "kestrel_recorder_chart_new";
inline constexpr const char* kRecorderChartLibrary = "libkestrel_recorderchart.so";
