/*
 * Implements ScriptedPrompt::show, which records and answers boxes, and the Kind names used in its
 * failure messages.
 */
#include "ScriptedPrompt.h"

#include <gtest/gtest.h>

const char* toString(UserPrompt::Kind kind)
{
    switch (kind) {
    case UserPrompt::Kind::Error: return "error";
    case UserPrompt::Kind::Information: return "information";
    case UserPrompt::Kind::Confirmation: return "confirmation";
    }
    return "?";
}

UserPrompt::Answer ScriptedPrompt::show(Kind kind, Buttons buttons, const QString& text)
{
    m_boxes.push_back({kind, buttons, text});
    if (onBox)
        onBox(m_boxes.back());
    if (m_answers.empty()) {
        ADD_FAILURE() << "unexpected " << toString(kind) << " box: " << text.toStdString();
        // With no queued answer, the test fails and then a box offering only Ok gets Ok, while any
        // other box gets Cancel.
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    const Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}
