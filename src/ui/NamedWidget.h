#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

// Controls carry the original forms' component names as their objectName: tests find them by it.
template <typename W>
W* makeNamed(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

inline QPushButton* namedButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = makeNamed<QPushButton>(parent, name);
    b->setText(caption);
    return b;
}

// A button that changes a node's state or erases what cannot be read back: Enter never presses it
// through the default-button rule, and a page coming into view never puts the focus on it.
inline void markChangesNode(QPushButton* button)
{
    button->setProperty("changesNode", true);
    button->setAutoDefault(false);
    button->setDefault(false);
}
inline bool changesNode(const QWidget* widget)
{
    return widget->property("changesNode").toBool();
}
