/*
 * Checks the bootloader's frame exchange against a scripted node on the simulated bus. Each test
 * queues the request frames the node expects and the frames it sends back, then calls the
 * bootloader functions directly or through the programmer's manual tools. It checks the result
 * code, the decoded values and the lines written to the report. The fixture attaches the node
 * before each test and, on tear-down, fails if a queued request never arrived. The last test
 * covers the parsing of address and data texts on their own.
 */
#include "FirmwareTestSupport.h"

#include "BusFixture.h"
#include "ScriptedNode.h"
#include "firmware/CANBootloader.h"
#include "firmware/FirmwareProgrammer.h"

#include <QElapsedTimer>

#include <memory>

namespace {

using ksim::CanFrame;
using namespace bootloader;

// Frame type for an extended frame, as the flood test also uses for its J1939 frame; kExtRemote is
// its remote variant.
constexpr quint8 kExt = 0x02;
constexpr quint8 kExtRemote = 0x03;

// Builds an extended data frame unless another type is given, so a remote frame needs kExtRemote
// passed.
CanFrame ext(quint32 id, std::initializer_list<uint8_t> bytes, quint8 type = kExt) { return CanFrame::make(id, bytes, type); }

// Answers with no data acknowledge a set request; a control answer carrying data does not, as a
// later test shows.
const CanFrame kControlAck = ext(kControlAnswerId, {});
const CanFrame kDataAck = ext(kDataAnswerId, {});

class BootloaderProtocol : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus().attach(node);
    }
    void TearDown() override
    {
        EXPECT_TRUE(node->allConsumed()) << node->remaining() << " expected frames never came";
        BusFixture::TearDown();
    }
    std::shared_ptr<ScriptedNode> node = std::make_shared<ScriptedNode>(3);
    RecordingReport report;
    FirmwareProgrammer programmer{report};
};

TEST_F(BootloaderProtocol, SetControlByteSendsAddressLeastSignificantFirstAndTakesAnEmptyAnswer)
{
    // 0x123456 goes out as 56 34 12 in bytes 0 to 2, with byte 3 zero and the control byte 0x1D in
    // byte 4. Status starts at 99 to show that the call clears it.
    node->expect(ext(kSetControlId, {0x56, 0x34, 0x12, 0x00, 0x1D, 0x00, 0x00, 0x00}), {kControlAck});
    quint32 status = 99;
    EXPECT_EQ(SetControlByte(0x123456, 0x1D, status), Ok);
    EXPECT_EQ(status, 0u);
}

TEST_F(BootloaderProtocol, SetControlByteCarriesTheSpecialCommand)
{
    // The special command rides in byte 5, and AUTO_INC shows up here as 0x08 in byte 4.
    node->expect(ext(kSetControlId, {0x00, 0x02, 0x00, 0x00, 0x08, RESET, 0x00, 0x00}), {kControlAck});
    EXPECT_EQ(programmer.ManualSetControlByte(0x200, AUTO_INC, RESET), Ok);
    EXPECT_EQ(report.lines, QStringList{QStringLiteral(" SetControlByte erfolgreich")});
}

TEST_F(BootloaderProtocol, GetControlByteReadsAddressAndControlByte)
{
    node->expect(ext(kGetControlId, {}), {ext(kControlAnswerId, {0x00, 0x02, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00})});
    EXPECT_EQ(programmer.ManualGetControlByte(), Ok);
    // Answer bytes 00 02 00 decode to address $000200, and byte 4, 0x1C, is reported as the
    // status.
    EXPECT_EQ(report.lines, QStringList{QStringLiteral(" Control-Byte: Adr. $000200  Status $1C")});
}

TEST_F(BootloaderProtocol, SetDataBytesSendsEightBytes)
{
    node->expect(ext(kSetDataId, {1, 2, 3, 4, 5, 6, 7, 8}), {kDataAck});
    quint32 status = 0;
    EXPECT_EQ(SetDataBytes({1, 2, 3, 4, 5, 6, 7, 8}, status), Ok);
}

TEST_F(BootloaderProtocol, GetDataBytesReadsEightBytes)
{
    node->expect(ext(kGetDataId, {}), {ext(kDataAnswerId, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17})});
    EXPECT_EQ(programmer.ManualGetDataBytes(), Ok);
    EXPECT_EQ(report.lines, QStringList{QStringLiteral(" Data: A0 B1 C2 D3 E4 F5 06 17 ")});
}

TEST_F(BootloaderProtocol, AControlAnswerWithDataIsNoAcknowledgeButAnswersGetControlByte)
{
    const CanFrame withData = ext(kControlAnswerId, {0x10, 0x20, 0x30, 0x00, 0x1D, 0x00, 0x00, 0x00});
    node->expect(ext(kSetControlId, {0x00, 0x02, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00}), {withData});
    quint32 status = 0;
    // With data in it, the answer is not an acknowledgement, so the call waits out its time-out.
    EXPECT_EQ(SetControlByte(0x200, 0x1D, status), Timeout);

    node->expect(ext(kGetControlId, {}), {withData});
    quint32 address = 0;
    quint8 control = 0;
    EXPECT_EQ(GetControlByte(status, address, control), Ok);
    // Bytes 10 20 30, least significant first, give 0x302010.
    EXPECT_EQ(address, 0x302010u);
    EXPECT_EQ(control, 0x1D);
}

TEST_F(BootloaderProtocol, ARemoteFrameWithTheAnswerIdentifierIsNeverTheAnswer)
{
    node->expect(ext(kGetDataId, {}), {ext(kDataAnswerId, {}, kExtRemote)});
    quint32 status = 0;
    DataBytes data{};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(GetDataBytes(status, data), Timeout);
    // The elapsed time shows the full time-out was spent, and that the remote frame did not end
    // the wait early.
    EXPECT_GE(clock.elapsed(), kAnswerTimeoutMs);

    node->expect(ext(kSetDataId, {0, 0, 0, 0, 0, 0, 0, 0}), {ext(kDataAnswerId, {}, kExtRemote)});
    EXPECT_EQ(SetDataBytes(DataBytes{}, status), Timeout);
}

TEST_F(BootloaderProtocol, StrayFramesAreDroppedWhileWaiting)
{
    // A standard frame and a control answer come before the data answer; both must be skipped, not
    // taken as the answer.
    node->expect(ext(kGetDataId, {}),
                 {CanFrame::make(0x185, {1, 2}), ext(kControlAnswerId, {9, 9, 9, 9, 9, 9, 9, 9}),
                  ext(kDataAnswerId, {1, 2, 3, 4, 5, 6, 7, 8})});
    quint32 status = 0;
    DataBytes data{};
    EXPECT_EQ(GetDataBytes(status, data), Ok);
    EXPECT_EQ(data, (DataBytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(BootloaderProtocol, ALateAnswerToAnEarlierRequestIsNotTakenForTheNext)
{
    // No answers are queued, so the node takes the request and stays silent.
    node->expect(ext(kGetDataId, {}));
    quint32 status = 0;
    DataBytes data{};
    EXPECT_EQ(GetDataBytes(status, data), Timeout);
    // The answer to the first request comes only now, before the second is sent.
    bus().send(node.get(), ext(kDataAnswerId, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // The 0xEE answer is already waiting when this request goes out; data[0] being 1 shows it was
    // dropped, not read.
    node->expect(ext(kGetDataId, {}), {ext(kDataAnswerId, {1, 1, 1, 1, 1, 1, 1, 1})});
    EXPECT_EQ(GetDataBytes(status, data), Ok);
    EXPECT_EQ(data[0], 1);
}

TEST_F(BootloaderProtocol, TimeoutLinesOfTheManualTools)
{
    node->expect(ext(kGetControlId, {}));
    node->expect(ext(kSetControlId, {0, 0, 0, 0, 0x1C, 0, 0, 0}));
    node->expect(ext(kSetDataId, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    node->expect(ext(kGetDataId, {}));
    EXPECT_EQ(programmer.ManualGetControlByte(), Timeout);
    EXPECT_EQ(programmer.ManualSetControlByte(0, 0x1C, NOP), Timeout);
    EXPECT_EQ(programmer.ManualSetDataBytes(FirmwareProgrammer::DataFromText(QStringLiteral("FFFFFFFF"))), Timeout);
    EXPECT_EQ(programmer.ManualGetDataBytes(), Timeout);
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"),
                                         QStringLiteral(" Timeout Error beim Schreiben des Controlbytes"),
                                         QStringLiteral(" Timeout Error"),
                                         QStringLiteral(" Timeout Error beim Schreiben des Controlbytes")}));
}

TEST_F(BootloaderProtocol, AFailedWriteGivesTheDriverStatusText)
{
    // In bus-off the write fails before anything reaches the node. The report then holds only the
    // driver's text for status 0x0010.
    bus().setBusOff(true);
    EXPECT_EQ(programmer.ManualSetDataBytes(DataBytes{}), WriteFailed);
    bus().setBusOff(false);
    ASSERT_EQ(report.lines.size(), 1);
    EXPECT_EQ(report.lines[0], QLatin1Char(' ') + tCANopenPEAK::CANStatusText(0x0010));
    EXPECT_TRUE(node->received().empty());
}

TEST_F(BootloaderProtocol, DataTextIsAHexNumberSentLeastSignificantByteFirst)
{
    // The text is read as one hex number and sent least significant byte first: "FFFFFFFF" fills
    // bytes 0 to 3, and 01..08 arrives reversed.
    node->expect(ext(kSetDataId, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}), {kDataAck});
    node->expect(ext(kSetDataId, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}), {kDataAck});
    EXPECT_EQ(programmer.ManualSetDataBytes(FirmwareProgrammer::DataFromText(QStringLiteral("FFFFFFFF"))), Ok);
    EXPECT_EQ(programmer.ManualSetDataBytes(FirmwareProgrammer::DataFromText(QStringLiteral("0102030405060708"))), Ok);
    EXPECT_EQ(report.lines.last(), QStringLiteral(" SetDataByte erfolgreich"));
}

TEST_F(BootloaderProtocol, AddressTextOfMoreThanSixDigitsIsCutTo24Bits)
{
    // 0x12345678 keeps its low 24 bits, 0x345678, which goes out as 78 56 34.
    node->expect(ext(kSetControlId, {0x78, 0x56, 0x34, 0x00, 0x1C, 0x00, 0x00, 0x00}), {kControlAck});
    EXPECT_EQ(programmer.ManualSetControlByte(FirmwareProgrammer::AddressFromText(QStringLiteral("12345678")), 0x1C, NOP), Ok);
}

TEST(BootloaderTexts, FieldsThatAreNotHexadecimalAreRefused)
{
    // A non-hex digit, an empty text and nine digits all throw eKestrel for an address.
    for (const QString& text : {QStringLiteral("12G4"), QString(), QStringLiteral("123456789")})
        EXPECT_THROW(FirmwareProgrammer::AddressFromText(text), eKestrel) << text.toStdString();
    // Seventeen digits are more than the eight data bytes can hold.
    EXPECT_THROW(FirmwareProgrammer::DataFromText(QStringLiteral("1FFFFFFFFFFFFFFFF")), eKestrel);
    try {
        FirmwareProgrammer::DataFromText(QStringLiteral("xyz"));
    } catch (const eKestrel& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'xyz' ist keine gültige Hexadezimalzahl!"));
    }
    // Surrounding spaces are ignored and lower-case digits accepted, giving 0x00A0F0.
    EXPECT_EQ(FirmwareProgrammer::AddressFromText(QStringLiteral(" 00a0f0 ")), 0x00A0F0u);
}

} // namespace
