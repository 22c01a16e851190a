/*
 * Maps the prompt interface's kinds and button sets onto a modal QMessageBox, and maps the button
 * that ends it back onto an Answer. show and confirmDefaultNo both go through ask and differ only
 * in whether a Yes/No box defaults to No. processPendingMessages lets queued events run.
 */
#include "ui/QtUserPrompt.h"
#include "app/ResourceHandler.h"
#include "app/TextIds.h"
#include "ui/BusyCursor.h"

#include <QApplication>
#include <QMessageBox>

UserPrompt::Answer QtUserPrompt::show(Kind kind, Buttons buttons, const QString& text)
{
    return ask(kind, buttons, text, false);
}

UserPrompt::Answer QtUserPrompt::confirmDefaultNo(const QString& text)
{
    return ask(Kind::Confirmation, Buttons::YesNo, text, true);
}

UserPrompt::Answer QtUserPrompt::ask(Kind kind, Buttons buttons, const QString& text, bool defaultNo)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case Kind::Error: icon = QMessageBox::Critical; break;
    case Kind::Information: icon = QMessageBox::Information; break;
    case Kind::Confirmation: icon = QMessageBox::Question; break;
    }
    // Buttons::Ok keeps a lone Ok button as the default. Only Yes/No consults defaultNo, and
    // OkCancel defaults to Ok.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    switch (buttons) {
    case Buttons::Ok: break;
    case Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        defaultButton = defaultNo ? QMessageBox::No : QMessageBox::Yes;
        break;
    case Buttons::YesCancel: set = QMessageBox::Yes | QMessageBox::Cancel; defaultButton = QMessageBox::Yes; break;
    }
    // The active window is preferred, so the box sits over whatever window is in use. m_parent may
    // be null, which gives a box without a parent.
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : m_parent;
    QMessageBox box(icon, tr_id(Text::ProgramTitle), text, set, parent);
    box.setDefaultButton(defaultButton);
    BusyCursor::Pause pause;
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Ok: return Answer::Ok;
    default:
        // Escape or the close button: the choice that changes nothing.
        return (buttons == Buttons::Ok) ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
    }
}

void QtUserPrompt::processPendingMessages()
{
    QCoreApplication::processEvents();
}
