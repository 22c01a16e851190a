#pragma once

#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "ui/BusyCursor.h"

#include <exception>
#include <utility>

// Runs a handler so that no error crosses Qt's event loop: an error is shown in an
// error box, the clean-up runs in every case, and the program keeps running. The wait
// cursor shows while the handler runs (boxes and dialogs pause it).
template <typename Body, typename Cleanup>
void runGuarded(UserPrompt& prompt, Body&& body, Cleanup&& cleanup)
{
    try {
        BusyCursor busy;
        std::forward<Body>(body)();
    } catch (const eKestrel& e) {
        cleanup();
        prompt.error(e.message());
        return;
    } catch (const std::exception& e) {
        cleanup();
        prompt.error(QString::fromUtf8(e.what()));
        return;
    }
    cleanup();
}

template <typename Body>
void runGuarded(UserPrompt& prompt, Body&& body)
{
    runGuarded(prompt, std::forward<Body>(body), [] {});
}
