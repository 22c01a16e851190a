#include "app/ResourceHandler.h"
#include "tools/ReadBack.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Settings and data files of the tests live in a directory of their own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TResourceHandler::instance().LanguageIndex = 1;
    // The simulated transmitters boot at once: a node that does not answer after a reset
    // need not be waited for as long as a real one.
    SetAnswerAfterResetMillis(300);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
