// kestrel-cli commands of the development tools: raw frames, layer setting services,
// J1939 service mode, the customer test, the adapter status and the chart recorder's samples.
#include "cli/Cli.h"
#include "cli/CliFacts.h"
#include "cli/CliSession.h"

#include "tools/AdapterStatus.h"
#include "tools/CustomerTest.h"
#include "tools/J1939ServiceMode.h"
#include "tools/LayerSettingServices.h"
#include "cli/InterruptWatch.h"
#include "tools/RecorderSeries.h"
#include "tools/ValueViews.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace kcli {

// Parses one LSS identity field; on failure it throws UsageError naming the field and the text, so
// the command stops before anything goes on the bus.
quint32 identityIn(const QString& text, const QString& what)
{
    quint32 value = 0;
    if (!lss::parseIdentityValue(text, value))
        throw UsageError{QStringLiteral("%1 must be a number from 0 to 4294967295 (decimal, or hexadecimal with 0x or $), "
                                        "not '%2'")
                             .arg(what, text)};
    return value;
}

namespace {

// Sends one raw frame, with the ID and bytes given in hexadecimal. It records the frame's facts in
// the output, writes it through the adapter and reports the adapter status either as a text line
// or as a transfer failure.
int sendFrame(Session& s)
{
    const Options& o = s.m_o;
    // The first positional is the ID and the rest are data bytes, so 1 to 9 positionals allow 0 to
    // 8 bytes.
    if (o.positional.isEmpty() || o.positional.size() > 9)
        throw UsageError{QStringLiteral("usage: send-frame ID [BYTES...] [--dlc N] [--rtr] [--ext] (hexadecimal, at "
                                        "most 8 bytes)")};
    const bool extended = o.has(QStringLiteral("--ext"));
    const bool remote = o.has(QStringLiteral("--rtr"));
    // The ID limit depends on --ext: 0x7FF for an 11-bit standard identifier, or 0x1FFFFFFF for a
    // 29-bit extended one; a larger value is a usage error.
    const quint32 id = hexIn(o.positional[0], extended ? 0x1FFFFFFF : 0x7FF, QStringLiteral("ID"));
    // Zero-filled, so the bytes a longer --dlc asks for beyond those given go out as 0.
    quint8 data[8] = {};
    // This is the count of data bytes only; the ID is left out.
    const int given = int(o.positional.size()) - 1;
    for (int i = 0; i < given; ++i)
        data[i] = quint8(hexIn(o.positional[i + 1], 0xFF, QStringLiteral("BYTE %1").arg(i)));
    // Without --dlc the bytes given are the length; with it (a remote request's length, say)
    // the bytes not given are 0.
    int len = given;
    if (o.has(QStringLiteral("--dlc"))) {
        len = numberIn(o.value(QStringLiteral("--dlc")), 0, 8, QStringLiteral("--dlc"));
        // For example, three bytes with --dlc 2 are refused, while two bytes with --dlc 4 send
        // those two followed by two zeros.
        if (given > len)
            throw UsageError{QStringLiteral("send-frame: %1 data bytes do not fit --dlc %2").arg(given).arg(len)};
    }
    // Bit 0 marks a remote request and bit 1 an extended ID. For example, --rtr --ext gives 0x03,
    // and neither flag gives 0.
    const quint8 type = quint8((remote ? 0x01 : 0) | (extended ? 0x02 : 0));
    QJsonArray bytes; // a remote request carries none, whatever its length
    for (int i = 0; i < (remote ? 0 : len); ++i)
        bytes.append(data[i]);
    // The frame's facts are recorded before the write, so they are in the output whatever the
    // status turns out to be.
    s.output.set(QStringLiteral("id"), qint64(id));
    s.output.set(QStringLiteral("extended"), extended);
    s.output.set(QStringLiteral("remote"), remote);
    s.output.set(QStringLiteral("dlc"), len);
    s.output.set(QStringLiteral("data"), bytes);
    // The whole zero-filled array is passed, and len says how many bytes the frame carries.
    const quint32 status = tCANopenPEAK::WriteFrame(id, type, quint8(len), data);
    s.output.set(QStringLiteral("status"), qint64(status));
    // A nonzero adapter status is reported through transferFailed as SdoWriteFailed with value 0,
    // and the status text is the message.
    if (status != 0)
        return s.transferFailed(tCANopenPEAK::SdoWriteFailed, 0, status, tCANopenPEAK::CANStatusText(status));
    // On success the status text is printed and also stored as status_text.
    s.output.line(tCANopenPEAK::CANStatusText(status));
    s.output.set(QStringLiteral("status_text"), tCANopenPEAK::CANStatusText(status));
    return CliOk;
}

// Dispatches on the first positional: global, selective and identity are handled here, and any
// other word is offered to runLssCommissioning. A word that nobody takes ends in a usage error
// listing every subcommand.
int layerSettingServices(Session& s)
{
    const Options& o = s.m_o;
    const QString what = o.positional.value(0);
    if (what == QLatin1String("global")) {
        // Exactly two positionals: the word global and the target state.
        expectPositional(o, 2, 2, "global operation|configuration");
        const QString state = o.positional[1];
        if (state != QLatin1String("operation") && state != QLatin1String("configuration"))
            throw UsageError{QStringLiteral("lss global needs operation or configuration, not '%1'").arg(state)};
        s.output.set(QStringLiteral("lss"), what);
        s.output.set(QStringLiteral("state"), state);
        // true asks for the configuration state and false for the operation state.
        const quint32 status = lss::switchGlobal(state == QLatin1String("configuration"));
        if (status != 0)
            return s.transferFailed(tCANopenPEAK::SdoWriteFailed, 0, status,
                                    QStringLiteral("Fehler bei CAN Write: ") + tCANopenPEAK::CANStatusText(status));
        return CliOk;
    }
    if (what == QLatin1String("selective")) {
        // Exactly five positionals: the word selective and the four identity fields.
        expectPositional(o, 5, 5, "selective VENDOR PRODUCT REVISION SERIAL");
        lss::Identity id;
        // Each field is parsed before anything is sent, so a bad SERIAL fails without the first
        // three ever reaching the bus.
        id.vendorId = identityIn(o.positional[1], QStringLiteral("VENDOR"));
        id.productCode = identityIn(o.positional[2], QStringLiteral("PRODUCT"));
        id.revisionNumber = identityIn(o.positional[3], QStringLiteral("REVISION"));
        id.serialNumber = identityIn(o.positional[4], QStringLiteral("SERIAL"));
        s.output.set(QStringLiteral("lss"), what);
        // The fields go out as qint64 so that unsigned 32-bit values up to 4294967295 stay exact
        // in JSON.
        s.output.set(QStringLiteral("identity"),
                     QJsonObject{{QStringLiteral("vendor_id"), qint64(id.vendorId)},
                                 {QStringLiteral("product_code"), qint64(id.productCode)},
                                 {QStringLiteral("revision_number"), qint64(id.revisionNumber)},
                                 {QStringLiteral("serial_number"), qint64(id.serialNumber)}});
        const lss::SelectiveOutcome outcome = lss::switchSelective(id);
        // A failedWrite of 0 or more names the write that failed and picks its message prefix; a
        // negative value means every write went out.
        if (outcome.failedWrite >= 0)
            return s.transferFailed(tCANopenPEAK::SdoWriteFailed, 0, outcome.writeStatus,
                                    lss::selectiveWriteErrorText(outcome.failedWrite) + QStringLiteral(": ")
                                        + tCANopenPEAK::CANStatusText(outcome.writeStatus));
        s.output.set(QStringLiteral("answered"), outcome.answered);
        s.output.set(QStringLiteral("wrong_answer"), outcome.wrongAnswer);
        // A wrong answer is only a warning on stderr; the exit code is decided by answered alone.
        if (outcome.wrongAnswer)
            s.err << "Falsche Antwort aus Switch Mode Selective!" << Qt::endl;
        // A node that never answered ends as a timeout failure.
        if (!outcome.answered)
            return s.output.fail(CliTransferFailed, failure::kTimeout, QStringLiteral("Time Out!"));
        return CliOk;
    }
    if (what == QLatin1String("identity")) {
        expectPositional(o, 1, 1, "identity");
        // A --type option overrides the transmitter type before the identity is read.
        if (o.type)
            s.dmu.Type = *o.type;
        // names, keys and the four reads share the same index, from vendor ID at 0 to serial
        // number at 3.
        static const char* const names[4] = {"Vendor ID: ", "Product Code: ", "Revision Number: ", "Serial Number: "};
        static const char* const keys[4] = {"vendor_id", "product_code", "revision_number", "serial_number"};
        s.output.set(QStringLiteral("node"), s.nodeId);
        s.output.set(QStringLiteral("lss"), what);
        const auto reads = lss::readIdentity(s.dmu);
        int rc = CliOk;
        // Each of the four results is reported on its own, so one failed read does not hide the
        // others. A failed field becomes null, and rc keeps the code of the last failure.
        for (int i = 0; i < 4; ++i) {
            if (reads[i].result != 0) {
                rc = s.transferFailed(reads[i].result, reads[i].value, reads[i].status,
                                      QLatin1String(names[i])
                                          + s.failureText(reads[i].result, reads[i].value, reads[i].status));
                s.output.set(QLatin1String(keys[i]), QJsonValue::Null);
            } else {
                s.output.line(QLatin1String(names[i]) + QString::number(reads[i].value));
                s.output.set(QLatin1String(keys[i]), qint64(reads[i].value));
            }
        }
        return rc;
    }
    // The init-statement gives runLssCommissioning an rc to fill; the call returns true when it
    // handled the subcommand.
    if (int rc = CliOk; runLssCommissioning(s, rc))
        return rc;
    throw UsageError{QStringLiteral("lss needs global, selective, identity, scan, assign, set-node-id, set-bitrate or "
                                    "inquire, not '%1'")
                         .arg(what)};
}

// Takes no positionals. It switches the node to service mode, then prints the returned value's
// views and stores them as facts; a nonzero result is reported through transferFailed with the
// value and status it returned.
int serviceMode(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    if (s.m_o.type)
        s.dmu.Type = *s.m_o.type;
    s.output.set(QStringLiteral("node"), s.nodeId);
    quint32 value = 0, status = 0;
    const quint8 result = SwitchToServiceMode(s.dmu, value, status);
    if (result != 0)
        return s.transferFailed(result, value, status);
    const QStringList lines = valueViews(value);
    for (const QString& line : lines)
        s.output.line(line);
    s.output.set(QStringLiteral("value"), qint64(value));
    s.output.set(QStringLiteral("views"), valueViewFacts(lines, value));
    return CliOk;
}

int customerTest(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    if (s.m_o.type)
        s.dmu.Type = *s.m_o.type;
    s.output.set(QStringLiteral("node"), s.nodeId);
    // s.prompt is passed so that any question the test asks is answered the command line's way.
    const customertest::Report report = customertest::Run(s.dmu, s.prompt);
    // "Adr. 0xHH: 0xHH" per byte checked, the verdict, then "Label: 0xHH" of the PDO.
    for (const QString& line : report.lines) {
        s.output.line(line);
        // A non-empty line without a colon is taken as the verdict; if there are several, the last
        // one is what remains stored.
        if (!line.isEmpty() && !line.contains(QLatin1Char(':')))
            s.output.set(QStringLiteral("verdict"), line);
    }
    // A byte whose read failed, and a PDO that never came, are null: no made-up zeros.
    for (const auto& [address, value] : report.bytes)
        s.output.add(QStringLiteral("bytes"), QJsonObject{{QStringLiteral("address"), int(address)},
                                                          {QStringLiteral("value"), value ? QJsonValue(int(*value)) : QJsonValue()}});
    s.output.set(QStringLiteral("programming_ok"), report.programmingOk);
    s.output.set(QStringLiteral("pdo_received"), report.pdoReceived);
    // The PDO value is split into three fields: the low 16 bits are the value, the next 8 the
    // counter and the top 8 the status. For example, 0x05120064 gives value 100, counter 18 and
    // status 5.
    s.output.set(QStringLiteral("pdo"), !report.pdoReceived ? QJsonValue()
                                                            : QJsonObject{{QStringLiteral("value"), int(report.pdoValue & 0xFFFF)},
                                                                          {QStringLiteral("counter"), int((report.pdoValue >> 16) & 0xFF)},
                                                                          {QStringLiteral("status"), int(report.pdoValue >> 24)}});
    // A missing PDO is checked before the programming verdict. The identifier in the message is
    // 0x180 plus the node ID, in upper-case hexadecimal, so node 5 gives 185.
    if (!report.pdoReceived)
        return s.output.fail(CliTransferFailed, failure::kTimeout,
                             QStringLiteral("No PDO of 4 bytes or more on 0x%1 within %2 ms")
                                 .arg(QString::number(0x180 + s.dmu.NodeID, 16).toUpper())
                                 .arg(customertest::kPdoWaitMs));
    // The failure message is the first report line containing "Programmierung", or an empty string
    // when there is none. Echo::No is used because the lines were already printed.
    return report.programmingOk
        ? CliOk
        : s.output.fail(CliTransferFailed, failure::kFailed,
                        report.lines.filter(QStringLiteral("Programmierung")).value(0), {}, CliOutput::Echo::No);
}

// Reads the adapter's status word once, then prints its description and stores both the word and a
// breakdown bit by bit.
int adapterStatus(Session& s)
{
    expectPositional(s.m_o, 0, 0, "");
    const quint32 status = s.channel.GetCANStatus();
    const QString description = AdapterStatusDescription(status);
    s.output.line(description);
    s.output.set(QStringLiteral("status"), qint64(status));
    // The bits set, each with its words (the description joins them).
    QJsonArray bits;
    // All 32 bits are checked. For example, status 0x6 yields two entries, one with bit value 2
    // and one with bit value 4. A bit that has no text gets an empty string.
    for (int bit = 0; bit < 32; ++bit)
        if (status & (1u << bit))
            bits.append(QJsonObject{{QStringLiteral("bit"), qint64(1u << bit)},
                                    {QStringLiteral("text"), AdapterStatusText(1u << bit).value_or(QString())}});
    s.output.set(QStringLiteral("bits"), bits);
    s.output.set(QStringLiteral("text"), description);
    return CliOk;
}

// Streams pressure samples from an attached node. The --interval and --count options are checked
// before attach, and each sample is streamed as it is taken. The first failed read becomes the
// exit message, and an interrupt ends the run early.
int record(Session& s)
{
    const Options& o = s.m_o;
    expectPositional(o, 0, 0, "--interval MS --count N");
    // The tab's spin box bounds: a sample needs its round trip, and a minute is the longest step.
    const int interval = o.interval.value_or(500);
    if (interval < 100 || interval > 60000)
        throw UsageError{QStringLiteral("--interval must be a number from 100 to 60000, not %1").arg(interval)};
    // --count defaults to 1 and must be between 1 and 100000000.
    const int count = numberIn(o.value(QStringLiteral("--count"), QStringLiteral("1")), 1, 100000000,
                               QStringLiteral("--count"));
    // The node is attached and its scaling values are read before the first sample, because the
    // values are shown in bar.
    if (const int rc = s.attach())
        return rc;
    if (const int rc = s.requireReads(Session::kScalingReads))
        return rc;
    QElapsedTimer clock;
    clock.start();
    s.output.set(QStringLiteral("node"), s.nodeId);
    s.output.set(QStringLiteral("interval"), interval);
    s.output.set(QStringLiteral("unit"), QStringLiteral("bar"));
    s.output.startStream();
    const InterruptWatch interrupt;
    QString firstFailure;
    // The loop also stops once the output can no longer be written.
    for (int i = 0; i < count && s.output.outputWritable(); ++i) {
        if (i > 0) {
            // Sample i is due at i times interval measured from the start, not from the previous
            // sample, so slow reads do not add up. For example, with 500 ms, sample 3 is due at
            // 1500 ms; if 1620 ms have already passed, the wait is negative and the sample is
            // taken at once.
            const qint64 wait = qint64(i) * interval - clock.elapsed();
            // A false return means the sleep was interrupted, so no further sample is taken.
            if (wait > 0 && !interrupt.sleep(wait))
                break;
        }
        const QDateTime now = QDateTime::currentDateTime();
        // A series per sample: each is streamed at once, so an hour's run keeps no table.
        RecorderSeries series;
        // This is on for intervals under a second: true at 500 ms and false at 1000 ms.
        series.setTenths(interval < 1000);
        const bool read = series.takeSample(s.dmu, now);
        // The series holds only this one sample, so tableSize() - 1 is its row.
        const QString line = series.tableLine(series.tableSize() - 1);
        s.output.line(line);
        // The line: the time, a tab, then the value in bar or why there is none.
        const QString shown = line.mid(line.indexOf(QLatin1Char('\t')) + 1);
        QJsonObject sample{{QStringLiteral("time"), isoTime(now)}};
        if (read) {
            // The value is given with the decimals the series chose for that row.
            sample.insert(QStringLiteral("value"), shownValue(*series.value(series.tableSize() - 1),
                                                              series.decimals(series.tableSize() - 1)));
        } else {
            sample.insert(QStringLiteral("value"), QJsonValue::Null);
            sample.insert(QStringLiteral("error"), shown);
            // Only the first failure is kept for the exit message; later ones are only streamed.
            if (firstFailure.isEmpty())
                firstFailure = shown;
        }
        s.output.stream(sample);
        // The interrupt is checked after streaming, so the sample just taken is not lost.
        if (interrupt.signal())
            break;
    }
    // An interrupt takes precedence over any read failure when the exit code is chosen.
    if (interrupt.signal())
        return s.output.interrupted(interrupt.signal());
    return firstFailure.isEmpty()
        ? CliOk
        : s.output.fail(CliTransferFailed, failure::kFailed, firstFailure, {}, CliOutput::Echo::No);
}

} // namespace

// Each entry lists the command name, its options that take a value, its flags, its help text, a
// boolean and its handler. The lss help ends with the commissioning usage, whose subcommands are
// handled by runLssCommissioning.
void addDevelopmentCommands(std::vector<CliCommand>& table)
{
    table.push_back({QStringLiteral("send-frame"), {QStringLiteral("--dlc")},
                     {QStringLiteral("--rtr"), QStringLiteral("--ext")},
                     QStringLiteral("  send-frame ID [BYTES...] [--dlc N] [--rtr] [--ext]\n"
                                    "                                    send one raw frame (hexadecimal identifier and data\n"
                                    "                                    bytes; the length is --dlc, 0 to 8, or the count of\n"
                                    "                                    bytes; --rtr --dlc 4: a remote request of length 4)\n"),
                     true, sendFrame});
    table.push_back({QStringLiteral("lss"),
                     {QStringLiteral("--start"), QStringLiteral("--vendor"), QStringLiteral("--product"),
                      QStringLiteral("--window"), QStringLiteral("--activate")},
                     {QStringLiteral("--store")},
                     QStringLiteral("  lss global operation|configuration\n"
                                    "  lss selective VENDOR PRODUCT REVISION SERIAL\n"
                                    "                                    layer setting services: switch state global, or\n"
                                    "                                    selective (exit 0 when the node answers within 1 s)\n"
                                    "  lss identity                      read the node's identity object 0x1018\n")
                         + lssCommissioningUsage(),
                     true, layerSettingServices});
    table.push_back({QStringLiteral("service-mode"), {}, {},
                     QStringLiteral("  service-mode                      switch a J1939 transmitter to its service mode\n"
                                    "                                    [Access/ServiceModeWord]; prints the value views\n"),
                     true, serviceMode});
    table.push_back({QStringLiteral("customer-test"), {}, {},
                     QStringLiteral("  customer-test                     test of the \"Ostel\" programming: EEPROM bytes, verdict\n"
                                    "                                    and the PDO fetched by remote request\n"),
                     true, customerTest});
    table.push_back({QStringLiteral("status"), {}, {},
                     QStringLiteral("  status                            the adapter status (CAN_Status) in words\n"), true,
                     adapterStatus});
    table.push_back({QStringLiteral("record"), {QStringLiteral("--interval"), QStringLiteral("--count")}, {},
                     QStringLiteral("  record [--interval MS] [--count N]\n"
                                    "                                    pressure samples in bar as the chart recorder's table\n"
                                    "                                    lines (defaults 500 ms, 1 sample; 100 to 60000 ms)\n"),
                     true, record});
}

} // namespace kcli
