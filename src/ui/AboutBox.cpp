/*
 * Builds the program's about dialog and holds the single-instance gate. The first tAppUtils
 * constructed is registered as the one current() returns until it is destroyed. The dialog's
 * controls are made late, on the first setVisible(true), hasLogo or fitHeight, through
 * ensureBuilt, which lays the labels out and fills them from versionTexts. acquireInstance creates
 * the gate and, once it holds it, answers a later activation request by bringing the window given
 * to setMainWindow to the front.
 */
#include "ui/AboutBox.h"

#include "app/SingleInstance.h"
#include "app/VersionInfo.h"
#include "ui/NamedWidget.h"
#include "ui/ProgramIdentity.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The first instance constructed; a later one made while it lives does not replace it, and it is
// cleared only by that instance's destructor.
tAppUtils* g_current = nullptr;
// Space in pixels below the OK button, used both as the layout's bottom margin and in the fixed
// height fitHeight sets, so the two agree.
constexpr int kBelowButton = 14;
} // namespace

tAppUtils::tAppUtils(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Only the first instance registers; one made while it lives is never returned by current().
    if (!g_current)
        g_current = this;
    setObjectName(QStringLiteral("tAppUtils"));
}

void tAppUtils::setVisible(bool visible)
{
    // Builds before the base class shows the dialog, so the first show already has its labels;
    // hiding never builds anything.
    if (visible)
        ensureBuilt();
    QDialog::setVisible(visible);
}

// The box is made at start for the single-instance gate, but its controls only when it is first
// needed: a widget's first text starts Qt's accessibility bridge, which connects to the session
// bus (or tries to start one), and that should come after the main window is on the screen.
void tAppUtils::ensureBuilt()
{
    // m_panel is the first control made, so once it is set, a later call returns at once and no
    // control is made twice.
    if (m_panel)
        return;
    m_panel = makeNamed<QFrame>(this, "pnAbout");
    m_projectName = makeNamed<QLabel>(m_panel, "lblProjectName");
    m_copyright = makeNamed<QLabel>(m_panel, "lblCopyright");
    m_version = makeNamed<QLabel>(m_panel, "lblVerInfo");
    m_buildDate = makeNamed<QLabel>(m_panel, "lblBuildDate");
    m_develop = makeNamed<QLabel>(m_panel, "lblDevelop");
    m_autoUpdate = makeNamed<QLabel>(m_panel, "lblAutoUpdate");
    m_logo = makeNamed<QLabel>(m_panel, "imgVarnel");
    m_ok = namedButton(this, "btnOK", QStringLiteral("OK"));

    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel->setLineWidth(2);

    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    nameFont.setItalic(true);
    m_projectName->setFont(nameFont);
    QPalette namePalette = m_projectName->palette();
    namePalette.setColor(QPalette::WindowText, QColor(22, 72, 154));
    m_projectName->setPalette(namePalette);
    m_projectName->setWordWrap(true);
    m_projectName->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    QFont copyrightFont = m_copyright->font();
    copyrightFont.setPixelSize(13);
    m_copyright->setFont(copyrightFont);

    // Plain text keeps the version texts from being read as rich-text markup.
    for (QLabel* label : {m_projectName, m_copyright, m_version, m_buildDate, m_develop, m_autoUpdate})
        label->setTextFormat(Qt::PlainText);

    // A null picture hides the logo label, which is what hasLogo reports as false.
    const QPixmap picture = logo();
    if (!picture.isNull())
        m_logo->setPixmap(picture);
    else
        m_logo->hide();
    m_logo->setAlignment(Qt::AlignRight | Qt::AlignTop);

    auto* panelLayout = new QGridLayout(m_panel);
    panelLayout->setContentsMargins(12, 10, 12, 10);
    panelLayout->addWidget(m_projectName, 0, 0);
    panelLayout->addWidget(m_version, 1, 0);
    panelLayout->addWidget(m_copyright, 2, 0);
    panelLayout->addWidget(m_develop, 3, 0);
    panelLayout->addWidget(m_buildDate, 4, 0);
    panelLayout->addWidget(m_autoUpdate, 5, 0);
    // The logo spans all six text rows in column 1; column 0 takes the extra width through its
    // stretch.
    panelLayout->addWidget(m_logo, 0, 1, 6, 1, Qt::AlignRight | Qt::AlignTop);
    panelLayout->setColumnStretch(0, 1);

    m_ok->setDefault(true);
    m_ok->setCursor(Qt::PointingHandCursor);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, kBelowButton);
    layout->addWidget(m_panel);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);

    setMinimumWidth(434);
    // Comes last because fill writes to every label made above.
    fill(versionTexts());
}

tAppUtils::~tAppUtils()
{
    // Only the registered instance clears the registration.
    if (g_current == this)
        g_current = nullptr;
}

tAppUtils* tAppUtils::current()
{
    return g_current;
}

bool tAppUtils::acquireInstance(const QString& identifier)
{
    // Assigning m_gate destroys any gate from an earlier call before the new one tries.
    m_gate = std::make_unique<SingleInstanceGate>(identifier);
    // On refusal m_gate stays set and no activation handler is connected.
    if (!m_gate->tryAcquire())
        return false;
    connect(m_gate.get(), &SingleInstanceGate::activationRequested, this, [this] {
        // m_mainWindow is a QPointer, so a main window already destroyed reads as null and the
        // request is ignored.
        if (m_mainWindow)
            bringToFront(m_mainWindow);
    });
    return true;
}

void tAppUtils::bringToFront(QWidget* window)
{
    // Restore to the state it had before it was minimised (a maximised window stays maximised).
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // The window is shown, raised and then activated, so it comes up before it takes the focus.
    window->show();
    window->raise();
    window->activateWindow();
}

void tAppUtils::fill(const AboutTexts& texts)
{
    m_projectName->setText(texts.productName);
    m_version->setText(texts.versionLine);
    m_copyright->setText(texts.copyrightLine);
    m_develop->setText(texts.developerLine);
    m_buildDate->setText(texts.buildDateLine);
    // The auto-update label is emptied on every fill; nothing here gives it text.
    m_autoUpdate->clear();
}

QPixmap tAppUtils::logo()
{
    // Drawn from its SVG at build time; read once. (An image, not a pixmap, may outlive the
    // application object.)
    static const QImage picture = builtPicture(QStringLiteral("AboutLogo"));
    // The image is converted to a pixmap on each call; a null image gives a null pixmap.
    return picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
}

bool tAppUtils::hasLogo()
{
    ensureBuilt();
    // A hidden logo label means logo() returned a null picture while the box was built.
    return !m_logo->isHidden();
}

void tAppUtils::fitHeight()
{
    ensureBuilt();
    // Activating first makes the size hints reflect the filled labels.
    layout()->activate();
    // The width is never less than the 434 of setMinimumWidth.
    resize(qMax(434, minimumSizeHint().width()), sizeHint().height());
    // Applies the layout to the new size so that m_ok's geometry, read next, is final.
    layout()->setGeometry(rect());
    // Height is the button's bottom edge plus the margin: a button at y 200 with height 30 gives
    // 200 + 30 + 14 = 244.
    setFixedHeight(m_ok->geometry().y() + m_ok->height() + kBelowButton);
}

AboutTexts tAppUtils::versionTexts()
{
    const VersionInfo info = VersionInfo::current();
    // An empty product name from the version information falls back to a fixed name.
    const QString name = info.productName.isEmpty() ? QStringLiteral("Kestrel CANopen") : info.productName;
    return {name, info.versionLine(), info.copyrightLine(), info.developerLine(), info.buildDateLine()};
}
