#pragma once

#include <QObject>

#include <functional>

class QWidget;
class tCANopenDMU;

// Right button with Shift, Alt and Ctrl (nothing else) on the node ID label: opens the device
// pages without a node, for a developer working on a transmitter that cannot be identified.
class HiddenNodeGesture : public QObject {
    Q_OBJECT
public:
    struct Shell {
        std::function<bool()> developmentShown; // tabEntwicklung exists in this edition
        std::function<bool()> firmwareShown;    // tabBootloader exists in this edition
        std::function<int()> nodeIdField;       // SpinEditNodeID
        std::function<void()> showPages;        // PageControl visible
    };

    HiddenNodeGesture(QWidget* label, tCANopenDMU& dmu, Shell shell);

    static bool isGesture(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // LabelNodeIDMouseDown once the gesture is recognised; false when neither tab is shown.
    bool apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    tCANopenDMU& m_dmu;
    Shell m_shell;
};
