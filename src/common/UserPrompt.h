#pragma once

#include <QString>

// How logic asks or tells the operator without knowing about widgets.
// The desktop implements it with message boxes, the CLI on the terminal,
// tests with a script that answers and records every box.
class UserPrompt {
public:
    enum class Kind { Error, Information, Confirmation };
    enum class Buttons { Ok, OkCancel, YesNo, YesCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~UserPrompt() = default;

    virtual Answer show(Kind kind, Buttons buttons, const QString& text) = 0;
    // Let the window repaint and handle clicks between steps of a long loop.
    virtual void processPendingMessages() = 0;

    void error(const QString& text) { show(Kind::Error, Buttons::Ok, text); }
    void information(const QString& text) { show(Kind::Information, Buttons::Ok, text); }
    Answer informationOkCancel(const QString& text) { return show(Kind::Information, Buttons::OkCancel, text); }
    Answer confirmYesNo(const QString& text) { return show(Kind::Confirmation, Buttons::YesNo, text); }
    Answer confirmYesCancel(const QString& text) { return show(Kind::Confirmation, Buttons::YesCancel, text); }
};

// A prompt that answers every box with its default (OK / Yes) and does nothing between steps.
class SilentPrompt : public UserPrompt {
public:
    Answer show(Kind, Buttons buttons, const QString&) override
    {
        return (buttons == Buttons::YesNo || buttons == Buttons::YesCancel) ? Answer::Yes : Answer::Ok;
    }
    void processPendingMessages() override {}
};
