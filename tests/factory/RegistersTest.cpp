// Calibration registers, field value, apply and the user adjustment reset: frames on the bus.
#include "DmuFixture.h"
#include "ScriptedPrompt.h"

#include "factory/CalibrationRegisters.h"
#include "factory/UserAdjustmentReset.h"

namespace {

// Fixture for the register tests. Each test queues the frames it expects and the node's replies
// through the helper calls, then calls the function under test, which must produce exactly those
// frames in that order.
class Registers : public DmuFixture {
protected:
    void TearDown() override
    {
        // Every answer queued with answerOk must be used by a message box. A leftover answer means
        // the code showed fewer boxes than the test scripted.
        EXPECT_EQ(prompt.pendingAnswers(), 0u);
        DmuFixture::TearDown();
    }
    // Download without size indication (the older group and the profile group's windows).
    void byte(quint16 index, quint8 sub, quint8 value) { down(index, sub, 0x22, value); }
    // A K-6* memory window byte: behind the memory access code, size indicated.
    void k6Byte(quint8 sub, quint8 value, quint16 index = 0x20FE)
    {
        // A K-6 window byte costs three exchanges in this order: open access with the
        // four-character code (0x23, four bytes), write the byte, then close access by writing 0.
        down(0x2200, 0, 0x23, chars4("KMEM"));
        // 0x2F is the CANopen expedited download with size indicated for a single data byte.
        down(index, sub, 0x2F, value);
        down(0x2200, 0, 0x23, 0);
    }
    // NMT frame on COB-ID 0: command 0x81 resets the node addressed by kNode.
    void nodeReset() { node->expect(ksim::CanFrame::make(0, {0x81, kNode})); }
    QString onlyBox() const
    {
        // Returns a placeholder naming the box count instead of indexing, so a wrong number of
        // boxes shows up as a readable assertion failure.
        return prompt.boxes().size() == 1 ? prompt.boxes()[0].text : QStringLiteral("<%1 boxes>").arg(prompt.boxes().size());
    }

    ScriptedPrompt prompt;
    CalibrationLink link{dmu, prompt, 0.0, 0.0, {}};
};

TEST(FactoryArithmetic, MapsTheRangeOntoTheDigitScale)
{
    tCANopenDMU dmu;
    dmu.RangeStartBar = 0.0;
    dmu.RangeEndBar = 10.0;
    // Third argument 1 means bar. 0..10 bar maps linearly onto 10000..60000 digits, 5000 digits
    // per bar, so 2.5 bar gives 10000 + 12500 = 22500. With 0 the value is in Pa, as the next
    // check shows.
    EXPECT_EQ(WantedFieldValue(dmu, 0.0, 1), 10000.0);
    EXPECT_EQ(WantedFieldValue(dmu, 2.5, 1), 22500.0);
    EXPECT_EQ(WantedFieldValue(dmu, 10.0, 1), 60000.0);
    EXPECT_EQ(WantedFieldValue(dmu, 100000.0, 0), 15000.0); // 100000 Pa = 1 bar
    // Ties go to the even neighbour: 10000.5 goes down, 10001.5 goes up, and -2.5 goes to -2.
    EXPECT_EQ(roundHalfEven(10000.5), 10000.0);
    EXPECT_EQ(roundHalfEven(10001.5), 10002.0);
    EXPECT_EQ(roundHalfEven(-2.5), -2.0);
}

TEST(FactoryArithmetic, EqualRangeEndsAreRefusedInWords)
{
    try {
        // The second and third arguments are the range ends and the last two the signal ends.
        // Equal ends throw eKestrel, whose German message prints the shared value with six
        // decimals.
        MapToDigits(1.0, 5.0, 5.0, 60000, 10000);
        FAIL();
    } catch (const eKestrel& e) {
        EXPECT_EQ(e.message(), QStringLiteral("MBA = MBE (5.000000) ist unzulässig!"));
    }
    try {
        MapToDigits(1.0, 5.0, 0.0, 10000, 10000);
        FAIL();
    } catch (const eKestrel& e) {
        EXPECT_EQ(e.message(), QStringLiteral("SignalBA = SignalBE (10000.000000) ist unzulässig!"));
    }
}

TEST_F(Registers, Na1RegistersAreHighByteFirst)
{
    dmu.Type = DmuType::NA1X;
    // N-A1 zero register is 0x20FE/13..14, high byte first: 0x75, 0x30 gives 0x7530 = 30000.
    up(0x20FE, 13, 0x75);
    up(0x20FE, 14, 0x30);
    qint32 zs = 0;
    EXPECT_TRUE(ReadZeroRegister(dmu, zs));
    EXPECT_EQ(zs, 30000);

    byte(0x20FE, 13, 0x75);
    byte(0x20FE, 14, 0x30);
    EXPECT_TRUE(WriteZeroRegister(dmu, 30000));

    // Span register is 0x20FE/15..16. 0xFFFE stays 65534 because N-A1 registers are read as
    // unsigned 16-bit.
    up(0x20FE, 15, 0xFF);
    up(0x20FE, 16, 0xFE);
    qint32 fs = 0;
    EXPECT_TRUE(ReadSpanRegister(dmu, fs));
    EXPECT_EQ(fs, 65534); // unsigned on N-A1
}

TEST_F(Registers, K6RegistersAreSignedLowByteFirst)
{
    dmu.Type = DmuType::K6X;
    // K-6 zero register is 118..119, low byte first and signed: 0xFF38 reads as -200.
    up(0x20FE, 118, 0x38);
    up(0x20FE, 119, 0xFF);
    qint32 zs = 0;
    EXPECT_TRUE(ReadZeroRegister(dmu, zs));
    EXPECT_EQ(zs, -200);

    k6Byte(118, 0x38);
    k6Byte(119, 0xFF);
    EXPECT_TRUE(WriteZeroRegister(dmu, -200));

    // 10000 = 0x2710, so 0x10 goes to sub 120 and 0x27 to 121, each behind its own memory window.
    k6Byte(120, 0x10);
    k6Byte(121, 0x27);
    EXPECT_TRUE(WriteSpanRegister(dmu, 10000));
}

TEST_F(Registers, CoefficientsAreLittleEndianSingles)
{
    dmu.Type = DmuType::K5120;
    // K5120 coefficient KA lives in 0x20FF/65..68 as an IEEE single, lowest byte first. 4000.0f is
    // 0x457A0000.
    for (quint8 sub = 65; sub <= 68; ++sub)
        byte(0x20FF, sub, quint8(fbits(4000.0f) >> (8 * (sub - 65))));
    EXPECT_TRUE(WriteCoefficientKA(dmu, 4000.0f));
    // One received frame per byte. data[4] is the first data byte of the SDO frame, so frames 2
    // and 3 carry 0x7A and 0x45.
    ASSERT_EQ(node->received().size(), 4u);
    EXPECT_EQ(node->received()[2].data[4], 0x7A);
    EXPECT_EQ(node->received()[3].data[4], 0x45);

    // read from the most significant byte down
    up(0x20FF, 72, 0x41);
    // KB at 69..72 read from 72 down assembles 0x4171F7CF, which is 15.123f.
    up(0x20FF, 71, 0x71);
    up(0x20FF, 70, 0xF7);
    up(0x20FF, 69, 0xCF);
    float kb = 0;
    EXPECT_TRUE(ReadCoefficientKB(dmu, kb));
    EXPECT_EQ(kb, 15.123f);
}

TEST_F(Registers, FirstFailedTransferEndsTheOperation)
{
    dmu.Type = DmuType::NA1X;
    // The high byte 0x75 at sub 15 is answered with an abort. The write returns false at that
    // first failure.
    node->expectDownload(kNode, 0x20FE, 15, 0x22, 0x75, 0x06010002, 0x80);
    EXPECT_FALSE(WriteSpanRegister(dmu, 30000)); // the low byte is not written

    dmu.Type = DmuType::NA2X;
    // The NA2X KA read starts at sub 68. The abort at 67 stops it, so 66 and 65 are never
    // requested.
    up(0x20FF, 68, 0x45);
    upAbort(0x20FF, 67);
    float ka = 0;
    EXPECT_FALSE(ReadCoefficientKA(dmu, ka));
}

TEST_F(Registers, ValuesThatDoNotFitAreNeverWrapped)
{
    dmu.Type = DmuType::NA1X;
    // Range checks run before any frame. N-A1 takes 0..65535, K-6 takes -32768..32767, and eRange
    // is thrown instead of truncating.
    EXPECT_THROW(WriteZeroRegister(dmu, 65536), eRange);
    EXPECT_THROW(WriteSpanRegister(dmu, -1), eRange);
    dmu.Type = DmuType::K6X;
    EXPECT_THROW(WriteZeroRegister(dmu, 32768), eRange);
    EXPECT_TRUE(node->received().empty());

    // An upload reply that does not fit in a byte makes the read throw eRange, whose message names
    // index and sub.
    up(0x20FE, 118, 0x138); // not a byte
    qint32 zs = 0;
    try {
        ReadZeroRegister(dmu, zs);
        FAIL();
    } catch (const eRange& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("0x20FE/118"))) << e.message().toStdString();
    }
}

TEST_F(Registers, OtherTypesAreRefused)
{
    // A type without the requested register or coefficient throws eCANopen rather than returning
    // false.
    dmu.Type = DmuType::K5120;
    qint32 zs = 0;
    try {
        ReadZeroRegister(dmu, zs);
        FAIL();
    } catch (const eCANopen& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nicht erlaubter DMU-Typ!"));
    }
    dmu.Type = DmuType::NA1X;
    EXPECT_THROW(WriteCoefficientKB(dmu, 1.0f), eCANopen);
    dmu.Type = DmuType::RTX_J1939;
    EXPECT_THROW(WriteSpanRegister(dmu, 1), eCANopen);
}

TEST_F(Registers, FieldValueByTypeAndItsFailures)
{
    quint16 fv = 0;
    dmu.Type = DmuType::K6X;
    // K-6 reads the field value from 0x9100/1. The N-A1 V1 type reads 0x7100/1.
    up(0x9100, 1, 10150);
    EXPECT_TRUE(ReadFieldValue(link, fv));
    EXPECT_EQ(fv, 10150);
    dmu.Type = DmuType::NA1XV1;
    up(0x7100, 1, 59700);
    EXPECT_TRUE(ReadFieldValue(link, fv));
    EXPECT_EQ(fv, 59700);

    // 70000 does not fit the quint16 result, so the read returns false and shows one box quoting
    // the value.
    up(0x7100, 1, 70000);
    prompt.answerOk();
    EXPECT_FALSE(ReadFieldValue(link, fv));
    EXPECT_TRUE(onlyBox().startsWith(QStringLiteral("@Fehler beim Lesen des Fieldvalue! "))) << onlyBox().toStdString();
    EXPECT_TRUE(onlyBox().contains(QStringLiteral("70000")));

    prompt.clear();
    // No reply at all also yields false and a box. Its text is the prefix followed by the dmu's
    // own error text.
    upSilent(0x7100, 1);
    prompt.answerOk();
    EXPECT_FALSE(ReadFieldValue(link, fv));
    EXPECT_EQ(onlyBox(), QStringLiteral("@Fehler beim Lesen des Fieldvalue! ") + dmu.ErrorText(3, 0, 0));
}

TEST_F(Registers, ApplyUsesTheIseResetBelow0110)
{
    // NA1X below version 01.10 applies registers by writing 0 to 0x20FD/0. From 01.10 on it sends
    // an NMT node reset instead.
    dmu.Type = DmuType::NA1X;
    dmu.Version = QStringLiteral("01.07");
    byte(0x20FD, 0, 0);
    EXPECT_TRUE(ApplyRegisters(link));

    dmu.Version = QStringLiteral("01.10");
    nodeReset();
    EXPECT_TRUE(ApplyRegisters(link));

    dmu.Type = DmuType::NA1XV1;
    dmu.Version = QStringLiteral("01.03");
    // NA1XV1 at 01.03 also uses 0x20FD. The abort code returned there is passed into the box's
    // error text.
    node->expectDownload(kNode, 0x20FD, 0, 0x22, 0, 0x08000022, 0x80);
    prompt.answerOk();
    EXPECT_FALSE(ApplyRegisters(link));
    EXPECT_EQ(onlyBox(), QStringLiteral("@Fehler beim ISE-Reset! ") + dmu.ErrorText(1, 0x08000022, 0));
}

TEST_F(Registers, ApplyReportsAFailedNodeReset)
{
    dmu.Type = DmuType::K5140;
    // With the bus off the node reset cannot go out, and ApplyRegisters reports it in a box.
    bus().setBusOff(true);
    prompt.answerOk();
    EXPECT_FALSE(ApplyRegisters(link));
    EXPECT_TRUE(onlyBox().startsWith(QStringLiteral("@Fehler beim Reset! "))) << onlyBox().toStdString();
    bus().setBusOff(false);
}

// --- user adjustment --------------------------------------------------------------

TEST_F(Registers, Na1AboveVersion0107WritesOffsetAndScalingBytes)
{
    // NA1X 02.00 zeroes 0x20FF/118..125, then writes the range end in Pa: 16 bar = 1600000 =
    // 0x186A00, lowest byte first at 126..129. No box is expected.
    dmu.Type = DmuType::NA1X;
    dmu.Version = QStringLiteral("02.00");
    dmu.RangeStartBar = 0.0;
    dmu.RangeEndBar = 16.0;
    for (quint8 a = 118; a <= 125; ++a)
        byte(0x20FF, a, 0);
    const quint8 end[] = {0x00, 0x6A, 0x18, 0x00}; // 1600000
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(126 + i), end[i]);
    ResetUserAdjustment(dmu, prompt);
}

TEST_F(Registers, Na1Version0107CarriesItsCommunicationParameters)
{
    dmu.Type = DmuType::NA1X;
    dmu.Version = QStringLiteral("01.07");
    // Only the low part of the 32-bit reply is written back, as byte 0x64.
    up(0x100C, 0, 0x12340064); // kept to 16 bits
    up(0x100D, 0, 3);
    up(0x1800, 5, 100);
    up(0x1800, 1, 0x40000181);
    up(0x1800, 2, 254);
    upAbort(0x1A00, 1); // the table's mapping is written instead
    up(0x1A00, 0, 1);
    up(0x2310, 0, 7);
    up(0x1017, 0, 500);
    // The readings are followed by a "load" command to 0x1011/1 and by rewriting the read values.
    // The 0x1A00 mapping is disabled with 0 and re-enabled with 1 around the mapping write, and a
    // final "save" goes to 0x1010/1.
    down(0x1011, 1, 0x22, chars4("load"));
    byte(0x100C, 0, 0x64);
    byte(0x100D, 0, 3);
    byte(0x1800, 5, 100);
    down(0x1800, 1, 0x22, 0x180);
    byte(0x1800, 2, 254);
    byte(0x1A00, 0, 0);
    down(0x1A00, 1, 0x22, 0x91300120);
    byte(0x1A00, 0, 1);
    byte(0x2310, 0, 7);
    down(0x1017, 0, 0x22, 500);
    down(0x1010, 1, 0x22, chars4("save"));
    prompt.answerOk();
    ResetUserAdjustment(dmu, prompt);
    EXPECT_EQ(onlyBox(), QStringLiteral("@Fehler beim zurücksetzen der Scaling-Parameter! Adr.:0"));
}

TEST_F(Registers, ProfileTypesGetFloatsAndGoOnAfterAFailedByte)
{
    // NA2X uses bar floats: -1.0f is 0xBF800000 at 187..190 and 5.0f is 0x40A00000 at 191..194.
    // The abort at 196 gets one box, but the later bytes are still written.
    dmu.Type = DmuType::NA2X;
    dmu.RangeStartBar = -1.0;
    dmu.RangeEndBar = 5.0;
    byte(0x20FF, 195, 0);
    node->expectDownload(kNode, 0x20FF, 196, 0x22, 0, 0x06090030, 0x80);
    byte(0x20FF, 197, 0);
    byte(0x20FF, 198, 0);
    const quint8 start[] = {0x00, 0x00, 0x80, 0xBF};
    const quint8 end[] = {0x00, 0x00, 0xA0, 0x40};
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(187 + i), start[i]);
    for (quint8 i = 0; i < 4; ++i)
        byte(0x20FF, quint8(191 + i), end[i]);
    prompt.answerOk();
    ResetUserAdjustment(dmu, prompt);
    EXPECT_EQ(onlyBox(), QStringLiteral("@Fehler beim zurücksetzen des Input-Offsets! Adr.:196"));
}

TEST_F(Registers, Na1V1ResetsOnlyItsOffset)
{
    // NA1XV1 writes only the two offset bytes 81 and 82.
    dmu.Type = DmuType::NA1XV1;
    byte(0x20FF, 81, 0);
    byte(0x20FF, 82, 0);
    ResetUserAdjustment(dmu, prompt);
}

TEST_F(Registers, K6WritesItsOwnUnitThroughTheMemoryWindow)
{
    // K-6 takes its range from RangeStart and RangeEnd, not the bar fields. It zeroes 60..67 and
    // writes 600.0f at 68..71, each byte through the memory window at 0x20FF.
    dmu.Type = DmuType::K6X;
    dmu.RangeStart = 0.0;
    dmu.RangeEnd = 600.0;
    for (quint8 a = 60; a <= 67; ++a)
        k6Byte(a, 0, 0x20FF);
    for (quint8 i = 0; i < 4; ++i)
        k6Byte(quint8(68 + i), quint8(fbits(600.0f) >> (8 * i)), 0x20FF);
    ResetUserAdjustment(dmu, prompt);
}

} // namespace
