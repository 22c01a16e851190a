#include "ui/StartWarmUps.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <unistd.h>

ImagePluginsWarmUp::ImagePluginsWarmUp()
    : m_thread([] {
          // Asking whether some bytes are a picture, the format left open, has Qt load every plugin.
          QByteArray bytes(16, '\0');
          QBuffer buffer(&bytes);
          buffer.open(QIODevice::ReadOnly);
          QImageReader reader(&buffer);
          (void)reader.canRead();
      })
{
}

// Loads the default configuration Qt's own FcInit() then finds made; on failure Qt tries again.
// At the lowest priority: meanwhile the main thread, the X server and the window manager make
// and map the window, and on two cores they would otherwise wait for it.
FontConfigWarmUp::FontConfigWarmUp()
    : m_thread([] {
          (void)setpriority(PRIO_PROCESS, pid_t(gettid()), 19); // Linux: this thread only
          (void)FcInit();
      })
{
}

void FontConfigWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
