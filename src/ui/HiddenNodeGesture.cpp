/*
 * Watches mouse presses on the label it is given. When the exact gesture arrives, it sets the
 * transmitter object to type NA2X with a node number chosen from the shell's state and asks the
 * shell to show the pages. The object is created as the label's child, so Qt deletes it with the
 * label.
 */
#include "ui/HiddenNodeGesture.h"

#include "transmitter/CANopenDMU.h"

#include <QMouseEvent>
#include <QWidget>

HiddenNodeGesture::HiddenNodeGesture(QWidget* label, tCANopenDMU& dmu, Shell shell)
    : QObject(label), m_dmu(dmu), m_shell(std::move(shell))
{
    setObjectName(QStringLiteral("LabelNodeIDMouseDown"));
    label->installEventFilter(this);
}

bool HiddenNodeGesture::isGesture(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Only the keypad flag is masked off, so any further modifier such as Meta fails the equality;
    // `buttons == Qt::RightButton` also rules out a press while another button is held.
    const Qt::KeyboardModifiers wanted = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    return button == Qt::RightButton && buttons == Qt::RightButton
           && (modifiers & ~Qt::KeypadModifier) == wanted;
}

bool HiddenNodeGesture::apply()
{
    // The development tab takes precedence with node 1; otherwise the spin field's number is cast
    // to 8 bits.
    quint8 node = 0;
    if (m_shell.developmentShown())
        node = 1;
    else if (m_shell.firmwareShown())
        node = quint8(m_shell.nodeIdField());
    else
        return false;
    // What was read belongs to the node and type before.
    if (m_dmu.Type != DmuType::NA2X || m_dmu.NodeID != node)
        m_dmu.ForgetIdentity();
    m_dmu.Type = DmuType::NA2X;
    m_dmu.NodeID = node;
    m_shell.showPages();
    return true;
}

bool HiddenNodeGesture::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (isGesture(mouse->button(), mouse->buttons(), mouse->modifiers()))
            apply();
    }
    // The base filter returns false, so the press is never swallowed and the label still receives
    // it.
    return QObject::eventFilter(watched, event);
}
