#pragma once

#include "common/UserPrompt.h"

#include <QString>
#include <deque>
#include <functional>
#include <vector>

// Answers boxes from a queue and records every box shown. A box with no queued
// answer fails the running test (and is answered OK / Cancel so the code goes on).
class ScriptedPrompt : public UserPrompt {
public:
    struct Box {
        Kind kind;
        Buttons buttons;
        QString text;
    };

    // Queue the answer to the next box.
    ScriptedPrompt& answer(Answer a)
    {
        m_answers.push_back(a);
        return *this;
    }
    ScriptedPrompt& answerOk(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            m_answers.push_back(Answer::Ok);
        return *this;
    }

    Answer show(Kind kind, Buttons buttons, const QString& text) override;
    void processPendingMessages() override
    {
        ++processCount;
        if (onProcess)
            onProcess();
    }

    const std::vector<Box>& boxes() const { return m_boxes; }
    void clear()
    {
        m_boxes.clear();
        m_answers.clear();
    }
    size_t pendingAnswers() const { return m_answers.size(); }

    int processCount = 0;
    std::function<void()> onProcess;
    // Called for each box before it is answered (to act "while the box is open").
    std::function<void(const Box&)> onBox;

private:
    std::vector<Box> m_boxes;
    std::deque<Answer> m_answers;
};

const char* toString(UserPrompt::Kind kind);
