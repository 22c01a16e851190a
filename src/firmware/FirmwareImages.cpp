/*
 * Holds the three memory images that the tabs share and turns the reports of loading and
 * programming into signals. ReadImageFile and ReadAreaFile fill the images from a hex file, emit a
 * listing and then always emit loadFinished. resultLine, progressRange and progressPosition all
 * end in pump, which limits progress signals to one per kRefreshMs and calls keepAlive so the
 * window can repaint while frames go out. m_shown and m_sinceShown carry that throttling state
 * from one call to the next.
 */
#include "firmware/FirmwareImages.h"

#include <QFileInfo>

namespace {
// The window is repainted and the bars move at most this often while frames go out.
constexpr qint64 kRefreshMs = 30;
} // namespace

FirmwareImages::FirmwareImages(QObject* parent) : QObject(parent)
{
    // pump reads elapsed() from the first report onwards, so the timer has to run from
    // construction.
    m_sinceShown.start();
}

bool FirmwareImages::ReadImageFile(const QString& fileName)
{
    bool read = false;
    if (!fileName.isEmpty()) {
        // Cleared before reading, so a failed read leaves no part of an earlier file in
        // ProgramImage, which is what hexFileFailed announces.
        ProgramImage.fill(0xFF);
        try {
            const tHexFile file = LoadHexImage(fileName);
            const int copied = CopyToProgramImage(file, ProgramImage);
            emit resultLinesAdded(ProgramImageListing(ProgramImage, copied));
            emit hexFileRead(QFileInfo(fileName).absoluteFilePath());
            read = true;
        } catch (const eKestrel& e) {
            resultLine(QLatin1Char(' ') + e.message());
            emit hexFileFailed();
        }
    }
    emit loadFinished();
    return read;
}

bool FirmwareImages::ReadAreaFile(const QString& fileName)
{
    QString error;
    const bool read = LoadHexAreas(fileName, ProgramImage, ConfigImage, EepromImage, error);
    emit resultPaneReplaced(AreaListing(ProgramImage, ConfigImage, EepromImage));
    // After the listing, so that it is seen.
    if (!read)
        resultLine(QStringLiteral(" Fehler beim Einlesen des Hex-Files: ") + error);
    emit loadFinished();
    return read;
}

void FirmwareImages::resultLine(const QString& message)
{
    const QString line = ResultLineStamp(clock()) + message;
    emit resultLinesAdded({line});
    emit resultLineReported(line);
    pump(false);
}

void FirmwareImages::progressRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_position = minimum;
    emit progressRangeChanged(minimum, maximum);
    // Reset so that the forced pump below emits the new start position even when it equals the
    // position last shown.
    m_shown = -1;
    pump(true);
}

void FirmwareImages::progressPosition(int position)
{
    m_position = position;
    // The bars need not follow every frame; the ends are always shown.
    if (position == m_minimum || position == m_maximum || m_sinceShown.elapsed() >= kRefreshMs)
        pump(true);
}

void FirmwareImages::pump(bool force)
{
    // Unforced calls, such as result lines, show progress at most once per kRefreshMs; forced ones
    // always do.
    if (!force && m_sinceShown.elapsed() < kRefreshMs)
        return;
    if (m_shown != m_position) {
        m_shown = m_position;
        emit progressChanged(m_position);
    }
    m_sinceShown.restart();
    if (keepAlive)
        keepAlive();
}

void FirmwareImages::wait(int milliseconds)
{
    WaitOnBus(milliseconds, keepAlive);
}
