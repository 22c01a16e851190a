#include <QCoreApplication>

#include <gtest/gtest.h>

// The process test needs an event loop for QtSerialBus and QProcess.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
