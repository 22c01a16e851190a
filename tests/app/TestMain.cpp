#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The gate needs an event loop; the data directory must never be the user's real one.
int main(int argc, char** argv)
{
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
