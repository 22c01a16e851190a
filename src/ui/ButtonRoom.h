#pragma once

#include <QPushButton>

// Some room beside a button's text, so long captions do not touch the frame. Call after
// every change of the text (language switch).
inline void giveTextRoom(QPushButton* button)
{
    button->setMinimumWidth(0);
    button->setMinimumWidth(button->sizeHint().width() + 16);
}
