#pragma once

#include "app/Pathes.h"
#include "app/ResourceHandler.h"
#include "cli/Cli.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct CliRun {
    int exit = -1;
    QString out;
    QString err;
};

// Four characters as the little-endian 32-bit value an SDO carries ("load", "KMEM").
inline quint32 chars4(const char* s)
{
    quint32 v = 0;
    for (int i = 0; i < 4 && s[i]; ++i)
        v |= quint32(quint8(s[i])) << (8 * i);
    return v;
}

inline CliRun runIn(const QStringList& args)
{
    CliRun r;
    QTextStream out(&r.out), err(&r.err);
    r.exit = runCli(args, out, err);
    out.flush();
    err.flush();
    return r;
}

// kestrel-cli as a process, set up by the caller (environment, a child modifier): `input` on its
// standard input, which is then closed. Exit -2 when it crashed.
inline CliRun runProcess(QProcess& p, const QStringList& args, const QByteArray& input = {})
{
    p.start(QStringLiteral(KESTREL_CLI_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    CliRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "kestrel-cli did not finish: " << args.join(' ').toStdString();
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A private data directory, so no user settings leak in; optional settings file content.
class CliDataDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
        TResourceHandler::instance().LanguageIndex = 1;
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_oldXdg);
        tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));
    }
    void writeSettings(const QByteArray& text)
    {
        QFile file(tPathes::instance().SettingsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir;

private:
    QByteArray m_oldXdg;
};

#include "BusSetup.h"
#include "SimBus.h"
#include "TransmitterNode.h"

#include <memory>

// A data directory and the built-in bus with only the transmitters a test attaches.
class CliOwnBus : public CliDataDir {
protected:
    void SetUp() override
    {
        CliDataDir::SetUp();
        ksim::setAutoPopulate(false);
        bus().detachAll();
    }
    void TearDown() override
    {
        bus().detachAll();
        bus().setDeterministic(false);
        ksim::setAutoPopulate(true);
        CliDataDir::TearDown();
    }
    static ksim::SimBus& bus() { return ksim::globalBus(); }
    std::shared_ptr<ksim::TransmitterNode> attach(const char* kind, int nodeId)
    {
        ksim::TransmitterConfig config;
        config.kind = kind;
        config.nodeId = nodeId;
        auto node = std::make_shared<ksim::TransmitterNode>(config);
        bus().attach(node);
        return node;
    }
};
