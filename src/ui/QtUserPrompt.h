#pragma once

#include "common/UserPrompt.h"

class QWidget;

// Message boxes of the desktop program. Boxes are modal to the active window
// (or the given parent when none is active).
class QtUserPrompt : public UserPrompt {
public:
    explicit QtUserPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    Answer show(Kind kind, Buttons buttons, const QString& text) override;
    void processPendingMessages() override;
    // A Yes/No question about what cannot be undone: No is the default, so Enter keeps things.
    Answer confirmDefaultNo(const QString& text);

private:
    Answer ask(Kind kind, Buttons buttons, const QString& text, bool defaultNo);

    QWidget* m_parent;
};
