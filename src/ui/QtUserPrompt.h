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

private:
    QWidget* m_parent;
};
