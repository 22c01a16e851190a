// kestrel-cli --json record for an hour at 100 ms: 36 000 samples streamed as JSON Lines. Time
// per sample, and the memory the output holds at the end (it must not grow with the run: each
// sample goes out at once).
#include "cli/CliOutput.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QJsonObject>
#include <QTextStream>

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kHour = 36000;

// Standard output of a script that reads and forgets each line.
class Discard : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};


void BM_JsonRecordHourStreamed(benchmark::State& state)
{
    double growth = 0;
    for (auto _ : state) {
        Discard device;
        QString errors;
        QTextStream out(&device), err(&errors);
        kcli::CliOutput output(out, err, true);
        output.startStream();
        const double before = residentBytes();
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 0; i < kHour; ++i)
            output.stream(QJsonObject{{QStringLiteral("time"), start.addMSecs(i * 100).toString(Qt::ISODateWithMs)},
                                      {QStringLiteral("value"), 4.99}});
        output.finish(0);
        growth = residentBytes() - before;
    }
    state.counters["samples"] = kHour;
    state.counters["rss_growth_KiB"] = growth / 1024.0;
}
BENCHMARK(BM_JsonRecordHourStreamed)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
