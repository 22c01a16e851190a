#include "FakeTables.h"

#include "BuiltinSimTable.h"
#include "can/CANopenPEAK.h"
#include "common/KestrelError.h"

#include <QLibrary>
#include <gtest/gtest.h>

namespace {

class DriverBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        registerBuiltinSimulator();
        binding().release();
    }
    void TearDown() override
    {
        binding().release();
        binding().setConfig(DriverConfig{});
    }
    static DriverBinding& binding() { return DriverBinding::instance(); }
    static void configure(const QString& usb, const QString& dongle, QList<QPair<QString, QString>> options = {})
    {
        DriverConfig config;
        config.usbLibrary = usb;
        config.dongleLibrary = dongle;
        config.options = std::move(options);
        binding().setConfig(config);
    }
    // The message of the eDriver that InitCAN raises, or "" when it raises none.
    QString initError(quint8 hardwareType)
    {
        try {
            channel.InitCAN(3, hardwareType, 0x378, 7);
        } catch (const eDriver& e) {
            return e.message();
        }
        return QString();
    }
    // Calls of the complete fake library so far.
    static QString fakeLibraryLog()
    {
        QLibrary lib(QStringLiteral(KFAKE_DRIVER));
        auto take = reinterpret_cast<const char* (*)()>(lib.resolve("FakeDriver_TakeLog"));
        return take ? QString::fromLatin1(take()) : QStringLiteral("<not loadable>");
    }

    tCANopenPEAK channel;
};

TEST_F(DriverBindingTest, UnacceptedHardwareTypeFailsBeforeAnyLoad)
{
    // Libraries that cannot load: were one tried first, the message would say so.
    configure("/nonexistent/usb.so", "/nonexistent/dng.so");
    for (quint8 type : {1, 4, 7, 255}) {
        EXPECT_EQ(initError(type), QString::fromUtf8("Unknown HW-Type!")) << int(type);
        EXPECT_FALSE(binding().isBound());
    }
}

TEST_F(DriverBindingTest, MissingLibraryFailsAndTheNextAttemptTriesAgain)
{
    configure("/nonexistent/usb.so", "libkestrel_no_such_driver.so");
    EXPECT_EQ(initError(0), QString::fromUtf8("Can´t load driver dll!"));
    EXPECT_EQ(initError(2), QString::fromUtf8("Can´t load driver dll!"));
    EXPECT_FALSE(binding().isBound());

    configure("/nonexistent/usb.so", KFAKE_DRIVER);
    fakeLibraryLog();
    EXPECT_EQ(initError(2), QString());
    EXPECT_TRUE(binding().isBound());
    EXPECT_EQ(fakeLibraryLog(), "init(011C,0,2,378,7);");
}

TEST_F(DriverBindingTest, MissingFunctionNameFailsAndNothingIsCalled)
{
    // Every function of the broken library aborts the process when called, CAN_SetOption included.
    configure(KFAKE_DRIVER_BROKEN, KFAKE_DRIVER_BROKEN, {{"Plugin", "x"}});
    for (quint8 type : {0, 5})
        EXPECT_EQ(initError(type), QString::fromUtf8("Procedure address of \"CAN_VersionInfo\" can´t be found!"));
    EXPECT_FALSE(binding().isBound());

    // Without a binding every operation answers with a status.
    channel.NodeID = 1;
    channel.SDOTimeout = 5;
    EXPECT_EQ(channel.CloseCAN(), KCAN_ERR_ILLHW);
    EXPECT_EQ(channel.GetCANStatus(), KCAN_ERR_ILLHW);
    EXPECT_EQ(channel.NMTResetNode(), KCAN_ERR_ILLHW);
    quint32 data = 7, status = 0;
    EXPECT_EQ(channel.SDOTransfer(tCANopenPEAK::Upload, 0x1000, 0, data, status, 0), tCANopenPEAK::SdoWriteFailed);
    EXPECT_EQ(status, KCAN_ERR_ILLHW);
    EXPECT_EQ(data, 7u);
}

TEST_F(DriverBindingTest, OptionsGoToTheLibraryInOrderBeforeInit)
{
    configure("sim", KFAKE_DRIVER, {{"Plugin", "virtualcan"}, {"Interface", "can1"}, {"Plugin", "socketcan"}});
    fakeLibraryLog();
    EXPECT_EQ(initError(6), QString());
    EXPECT_EQ(fakeLibraryLog(), "Plugin=virtualcan;Interface=can1;Plugin=socketcan;init(011C,0,6,378,7);");
    // Bound once: a second InitCAN neither reloads nor repeats the options.
    EXPECT_EQ(initError(6), QString());
    EXPECT_EQ(fakeLibraryLog(), "init(011C,0,6,378,7);");
}

TEST_F(DriverBindingTest, InitFormFollowsTheBoundLibrary)
{
    const struct {
        const char* name;
        quint8 firstType;
        quint8 laterType;
        std::vector<std::string> calls;
    } rows[] = {
        // Bound for the USB adapter: the USB form, whatever type later calls ask for.
        {"usb", 0, 3, {"usb(031C,0,0,0,0)", "usb(031C,0,0,0,0)"}},
        // Bound for a dongle: the dongle form with the type asked for now.
        {"dongle", 5, 0, {"dongle(031C,0,5,278,5)", "dongle(031C,0,0,278,5)"}},
        // Once bound, an unaccepted type is not looked at again.
        {"bound, then type 1", 2, 1, {"dongle(031C,0,2,278,5)", "dongle(031C,0,1,278,5)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        binding().release();
        fake::reset();
        configure("fake", "fake");
        EXPECT_EQ(channel.InitCAN(4, row.firstType, 0x278, 5), 0u);
        EXPECT_EQ(binding().boundForUsb(), row.firstType == 0);
        EXPECT_EQ(channel.InitCAN(4, row.laterType, 0x278, 5), 0u);
        EXPECT_EQ(fake::state().calls, row.calls);
    }
}

TEST_F(DriverBindingTest, IncompleteBuiltinTableIsNotBound)
{
    DriverFunctions table = builtinSimDriverFunctions();
    table.read = nullptr;
    binding().registerBuiltin("half", table);
    configure("half", "half");
    EXPECT_EQ(initError(0), QString::fromUtf8("Can´t load driver dll!"));
    EXPECT_FALSE(binding().isBound());
}

} // namespace
