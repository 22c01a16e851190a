/*
 * Checks the about box and the startup helpers of the UI layer. It covers the about dialog's
 * labels, styling, built-in logo and height, the pre-drawn pictures and program icon, and
 * restoring a minimised window. It also covers command-line parsing, where parseStartupOptions
 * leaves its error text empty on success. buildDriverConfig merges the parsed options over a
 * driver settings section, so each call to it here parses its arguments first.
 */
#include "UiFixture.h"
#include "ui/AboutBox.h"
#include "ui/ProgramIdentity.h"
#include "ui/StartupOptions.h"

#include <QLabel>
#include <QPushButton>

namespace {

TEST(AboutBoxTest, ShowsProductVersionAndLogoAndFitsItsButton)
{
    // The height check below holds only after fitHeight has run.
    tAppUtils about;
    about.fitHeight();
    auto* name = about.findChild<QLabel*>("lblProjectName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Kestrel CANopen");
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(22, 72, 154));
    EXPECT_TRUE(name->font().bold());
    EXPECT_TRUE(name->font().italic());
    EXPECT_EQ(name->font().pixelSize(), 16);
    EXPECT_TRUE(about.findChild<QLabel*>("lblVerInfo")->text().startsWith("Version: "));
    EXPECT_TRUE(about.findChild<QLabel*>("lblBuildDate")->text().startsWith("Erstellt am: "));
    EXPECT_TRUE(about.findChild<QLabel*>("lblAutoUpdate")->text().isEmpty());
    EXPECT_TRUE(about.hasLogo());
    auto* ok = about.findChild<QPushButton*>("btnOK");
    // fitHeight ends the dialog 14 pixels below the OK button's bottom edge.
    EXPECT_EQ(about.height(), ok->geometry().y() + ok->height() + 14);
}

// The logo and the icon are drawn from their SVGs at build time; the window system gets the
// sizes it asked of the SVG icon before.
TEST(AboutBoxTest, LogoAndProgramIconComeReadyDrawn)
{
    // Both routes to the logo give 120x90, and an unknown picture name gives a null picture rather
    // than throwing.
    EXPECT_EQ(tAppUtils::logo().size(), QSize(120, 90));
    EXPECT_EQ(builtPicture(QStringLiteral("AboutLogo")).size(), QSize(120, 90));
    EXPECT_TRUE(builtPicture(QStringLiteral("NoSuchPicture")).isNull());
    const QIcon icon = programIcon();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
    // The gauge's blue ring, not an empty square.
    const QImage big = icon.pixmap(128).toImage();
    EXPECT_GT(qAlpha(big.pixel(64, 64)), 0);
}

TEST(AboutBoxTest, SecondStartBringsTheMinimisedWindowBack)
{
    QWidget window;
    window.showMaximized();
    // Minimised is added on top of maximised so the test can check that bringToFront restores the
    // window and keeps it maximised.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());
    tAppUtils::bringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
}

// name only labels the generated test; ok says whether parsing must leave the error empty.
struct ParseCase {
    const char* name;
    QStringList args;
    bool ok;
};

class StartupParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StartupParseTest, AcceptsOrExplains)
{
    const StartupOptions options = parseStartupOptions(GetParam().args);
    // On a mismatch the parser's error text is printed.
    EXPECT_EQ(options.error.isEmpty(), GetParam().ok) << options.error.toStdString();
}

// Rejected are --driver without a path, an --option value with no '=' or no key before it,
// --simulate with --driver, unknown flags, --connect 128 and --lang fr. Accepted are no arguments,
// --simulate, --driver with a path, and --screenshot with --connect 1 and --lang de.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartupParseTest,
    testing::Values(ParseCase{"None", {}, true}, ParseCase{"Simulate", {"--simulate"}, true},
                    ParseCase{"Driver", {"--driver", "/opt/x.so"}, true},
                    ParseCase{"DriverWithoutPath", {"--driver"}, false},
                    ParseCase{"OptionWithoutEquals", {"--option", "Plugin"}, false},
                    ParseCase{"OptionWithoutKey", {"--option", "=x"}, false},
                    ParseCase{"SimulateAndDriver", {"--simulate", "--driver", "x.so"}, false},
                    ParseCase{"Unknown", {"--frobnicate"}, false},
                    ParseCase{"ConnectOutOfRange", {"--connect", "128"}, false},
                    ParseCase{"Screenshot", {"--screenshot", "a.png", "--connect", "1", "--lang", "de"}, true},
                    ParseCase{"BadLanguage", {"--lang", "fr"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// usblibrary and DongleLibrary fill the two library fields, and the other pairs stay as options in
// file order. --simulate sets both libraries to "sim" and puts --option pairs at the end, and
// --driver points both libraries at its path.
TEST(StartupDriverConfigTest, CommandLineOverridesTheDriverSection)
{
    const QList<QPair<QString, QString>> section{{"usblibrary", "libkestrel_qtcan.so"},
                                                 {"Plugin", "socketcan"},
                                                 {"DongleLibrary", "/opt/dongle.so"},
                                                 {"Interface", "can0"}};

    DriverConfig fromFile = buildDriverConfig(section, parseStartupOptions({}));
    EXPECT_EQ(fromFile.usbLibrary, "libkestrel_qtcan.so");
    EXPECT_EQ(fromFile.dongleLibrary, "/opt/dongle.so");
    EXPECT_EQ(fromFile.options, (QList<QPair<QString, QString>>{{"Plugin", "socketcan"}, {"Interface", "can0"}}));

    DriverConfig simulated = buildDriverConfig(section, parseStartupOptions({"--simulate", "--option", "Bus=demo.txt"}));
    EXPECT_EQ(simulated.usbLibrary, "sim");
    EXPECT_EQ(simulated.dongleLibrary, "sim");
    EXPECT_EQ(simulated.options.last(), (QPair<QString, QString>{"Bus", "demo.txt"}));

    DriverConfig driver = buildDriverConfig({}, parseStartupOptions({"--driver", "/tmp/libfake.so"}));
    EXPECT_EQ(driver.usbLibrary, "/tmp/libfake.so");
    EXPECT_EQ(driver.dongleLibrary, "/tmp/libfake.so");
    EXPECT_TRUE(driver.options.isEmpty());
}

} // namespace
