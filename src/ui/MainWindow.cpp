/*
 * Builds the main window and drives the connection state BusClosed, BusOpen, NodeConnected through
 * SetComponentState. That method enables the controls for the new state and passes it to every
 * page. With BuildTiming::AfterMap and readable settings, the constructor only sets the title and
 * place; setVisible then makes the controls, and the first paint queues the device pages.
 * ensurePages makes the pages on first need from any path. The window also serves the pages as
 * their context: bus loops with a nesting counter that holds controls off, file dialogs with test
 * hooks, and the bitrate and node ID fields. The window place is kept in the settings file's
 * Window section.
 */
#include "ui/MainWindow.h"

#include "app/CaptionTexts.h"
#include "app/HelpDocument.h"
#include "app/IniFile.h"
#include "app/Pathes.h"
#include "app/ProposedFiles.h"
#include "app/Settings.h"
#include "app/TextIds.h"
#include "common/KestrelError.h"
#include "common/UserPrompt.h"
#include "tools/DevicePresentation.h"
#include "ui/AboutBox.h"
#include "ui/AdjustmentPage.h"
#include "ui/DevelopmentPage.h"
#include "ui/DeviceInformationPage.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/DiagnosisFileAction.h"
#include "ui/FactoryCalibrationPage.h"
#include "ui/FirmwarePage.h"
#include "ui/FrameTraceView.h"
#include "ui/HandlerGuard.h"
#include "ui/HiddenNodeGesture.h"
#include "ui/LimitCounterPage.h"
#include "ui/NamedWidget.h"
#include "ui/NmtStorePage.h"
#include "ui/QtUserPrompt.h"
#include "ui/SearchDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/SimulatedBenchDialog.h"
#include "ui/StartWarmUps.h"
#include "ui/StyleIcons.h"
#include "ui/WindowStatusBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The position in this list is the bitrate index saved as the last bitrate and returned by
// busBitrateIndex. The commissioning group's bitrate combo lists the same texts in the same order.
const char* const kBitrates[] = {"1 Mbit/s",  "800 kbit/s", "500 kbit/s", "250 kbit/s",
                                 "125 kbit/s", "100 kbit/s", "50 kbit/s",  "20 kbit/s"};
// Used when no stored window place of at least 200 by 150 exists.
constexpr QSize kStartSize(730, 500);
constexpr int kMonitorHeight = 100;
constexpr int kTraceHeight = 220; // the trace's controls and a few rows

QString withoutAccelerator(QString text)
{
    // For example, "&File" becomes "File". Tool tips and tab captions use it because they show no
    // mnemonics.
    return text.remove(QLatin1Char('&'));
}

// Qt's own texts (the buttons of the boxes, the file dialogs) in the program's language.
void applyQtTranslations(bool german)
{
    // The QPointer turns null once the translator is deleted, so its null state alone tells
    // whether the German Qt texts are installed.
    static QPointer<QTranslator> qtTexts;
    // Nothing to do when the wish already matches the state. For example, German wanted with the
    // translator installed, or English wanted with none.
    if (german == !qtTexts.isNull())
        return;
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        return;
    }
    // The translator is parented to the application, so it lives as long as the application, not
    // as long as the window.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        qtTexts = translator;
    } else {
        delete translator; // not installed (qt6-translations-l10n): Qt's texts stay English
    }
}

QChar mnemonicOf(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    // For example, "&File" gives 'f'. A title without '&', or one ending in '&', gives a null
    // QChar.
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
}

// Gives each button the first letter of its caption that no menu and no button before it uses.
void giveMnemonics(const QList<QAbstractButton*>& buttons, QString taken)
{
    // Each button's old '&' is removed first, then the first letter not yet in taken gets one. For
    // example, with taken "sf" and caption "Close", 'c' is free, so the caption becomes "&Close"
    // and 'c' is taken for the buttons after it. A caption with every letter taken gets no
    // mnemonic.
    for (QAbstractButton* button : buttons) {
        QString text = withoutAccelerator(button->text());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text.at(i).toLower();
            if (letter.isLetter() && !taken.contains(letter)) {
                taken += letter;
                text.insert(i, QLatin1Char('&'));
                break;
            }
        }
        button->setText(text);
    }
}

// Enter on a focused push button presses it, as in the dialogs (Connect right after CAN init).
void pressOnEnter(QWidget* root)
{
    // Buttons for which changesNode is true are left out, so Enter never presses them.
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (!changesNode(button))
            button->setAutoDefault(true);
}

} // namespace

// The bench is made before readSettings, which applies access codes and the SDO timeout to it.
TMainWindowForm::TMainWindowForm(UserPrompt& prompt, QWidget* parent, BuildTiming timing)
    : QMainWindow(parent), m_prompt(prompt), m_timing(timing)
{
    setObjectName(QStringLiteral("TMainWindowForm"));
    m_bench = std::make_unique<tBench>();
    readSettings();
    // Corrupt settings take the full build path, so applySettings shows its error box while the
    // window is being constructed.
    if (m_timing == BuildTiming::AfterMap && !m_settingsCorrupt) {
        // What the window manager needs to map the window.
        setWindowTitle(windowTitleText());
        placeWindow();
        return;
    }
    makeControls();
}

void TMainWindowForm::makeControls()
{
    {
        // The menu bar and the tool bar ask the style for pictures as they are made.
        const WithoutFallbackThemeLookup withoutLookup;
        // Inside the block, so the theme lookup is off only while the menu bar and tool bar are
        // made.
        buildMenus();
        buildToolBar();
    }
    buildPanels();
    m_statusBar = new WindowStatusBar(this);
    // The status bar pulls the CAN status through this reader.
    m_statusBar->setStatusReader([this] { return m_bench->channel().GetCANStatus(); });
    setStatusBar(m_statusBar);
    buildKeyboard();
    FormCreate();
    // Only the controls made so far are handled here. ensurePages repeats this for the page
    // control, and pageBuilt does it for pages built later.
    pressOnEnter(this);
    // Only WithWindow makes the pages here; AfterMap leaves them to the first paint, through
    // event().
    if (m_timing == BuildTiming::WithWindow)
        ensurePages();
}

void TMainWindowForm::ensureControls()
{
    // Safe to call repeatedly: the controls are made once.
    if (!controlsMade())
        makeControls();
}

void TMainWindowForm::setVisible(bool visible)
{
    // The base show runs first, so the window is mapped before the controls are made on it.
    QMainWindow::setVisible(visible);
    if (visible && !controlsMade())
        makeControlsOnScreen();
}

// Qt's show has waited for the X server, so the window is mapped (with a window manager, framed)
// by now; nothing is painted before the event loop runs, so the first paint shows the controls.
void TMainWindowForm::makeControlsOnScreen()
{
    // That first paint draws pictures; Qt loads its image plugins for the first one.
    m_imagePlugins = std::make_unique<ImagePluginsWarmUp>();
    // After the window is already shown, the bars and central widget are not made visible by
    // setting them, so they are shown here.
    makeControls();
    // A shown window shows the bars and the central widget set on it through queued calls: now,
    // before the paint (showing each lays the window out).
    QList<QWidget*> parts{menuBar(), centralWidget(), statusBar()};
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        parts << bar;
    for (QWidget* part : parts) {
        // A part hidden on purpose stays hidden. The ExplicitShowHide attribute together with
        // isHidden marks an explicit hide() call.
        if (!(part->isHidden() && part->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            part->show();
    }
}

TMainWindowForm::~TMainWindowForm()
{
    // Pages go before the transmitter and channel objects they refer to.
    if (m_deviceInfo)
        m_deviceInfo->stopCyclic();
    // Deleting the splitter in the body destroys the pages before the member destructors run,
    // including the one for m_bench.
    delete m_splitter;
    m_splitter = nullptr;
}

FrameTraceView& TMainWindowForm::frameTraceView()
{
    // Callers always get a fully built trace view, even when its tab was never opened.
    m_traceView->ensureBuilt();
    return *m_traceView;
}

void TMainWindowForm::buildMenus()
{
    // Actions belong to the window and carry object names for lookup. Their texts come later from
    // InitStrings.
    auto makeAction = [this](QMenu* menu, const char* name) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        menu->addAction(action);
        return action;
    };
    // Menu titles stay empty until InitStrings sets them in the chosen language.
    m_menuFile = menuBar()->addMenu(QString());
    m_menuFile->setObjectName(QStringLiteral("MainMenuFile"));
    m_actSearch = makeAction(m_menuFile, "MainMenuFileSearch");
    m_menuFile->addSeparator();
    m_actTerminate = makeAction(m_menuFile, "MainMenuFileTerminate");

    m_menuView = menuBar()->addMenu(QString());
    m_menuView->setObjectName(QStringLiteral("MainMenuView"));
    m_actMonitor = makeAction(m_menuView, "MainMenuViewMonitor");
    m_actMonitor->setCheckable(true);
    m_actMonitor->setChecked(true);
    // The View menu stays hidden until applyEditions shows it for editions that want it.
    m_menuView->menuAction()->setVisible(false);

    m_menuExtras = menuBar()->addMenu(QString());
    m_menuExtras->setObjectName(QStringLiteral("MainMenuExtras"));
    m_actSettings = makeAction(m_menuExtras, "MainMenuExtrasSettings");
    // The simulated bench dialog is given the node ID only while a node is connected, and 0
    // otherwise.
    SimulatedBenchDialog::addMenuEntry(m_menuExtras, this, [this] {
        return m_state == ConnectionState::NodeConnected ? int(m_bench->dmu().NodeID) : 0;
    });

    m_menuHelp = menuBar()->addMenu(QString());
    m_menuHelp->setObjectName(QStringLiteral("MainMenuHelp"));
    m_actDoku = makeAction(m_menuHelp, "MainMenuHilfeDoku");
    m_actDiagnose = makeAction(m_menuHelp, "MainMenuHilfeDiagnose");
    m_menuHelp->addSeparator();
    m_actAbout = makeAction(m_menuHelp, "MainMenuAbout");

    connect(m_actSearch, &QAction::triggered, this, [this] { MainMenuFileSearchClick(); });
    connect(m_actTerminate, &QAction::triggered, this, [this] { close(); });
    connect(m_actMonitor, &QAction::toggled, this, [this] { toggleMonitor(); });
    connect(m_actSettings, &QAction::triggered, this, [this] { MainMenuExtrasSettingsClick(); });
    connect(m_actDoku, &QAction::triggered, this, [this] { MainMenuHilfeDokuClick(); });
    connect(m_actDiagnose, &QAction::triggered, this, [this] { MainMenuHilfeDiagnoseClick(); });
    connect(m_actAbout, &QAction::triggered, this, [this] { MainMenuAboutClick(); });
}

void TMainWindowForm::buildToolBar()
{
    QToolBar* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    auto makeButton = [this, bar](const char* name, QStyle::StandardPixmap icon) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(styleIcon(this, icon));
        button->setAutoRaise(true);
        // Keeping the exit button out of the focus chain means no key meant for a page can reach
        // it.
        button->setFocusPolicy(Qt::NoFocus); // Enter or Space meant for a page never quits
        return button;
    };
    m_exitButton = makeButton("ExitSpeedButton", QStyle::SP_DialogCloseButton);
    m_searchButton = makeButton("SpeedButtonSearch", QStyle::SP_FileDialogContentsView);
    m_monitorButton = makeButton("sbtnMonitor", QStyle::SP_FileDialogDetailedView);
    bar->addWidget(m_exitButton);
    bar->addSeparator();
    bar->addWidget(m_searchButton);
    // The action is kept because a widget inside a tool bar is shown and hidden through its
    // action. applyEditions turns it on per edition.
    m_monitorButtonAction = bar->addWidget(m_monitorButton);
    m_monitorButtonAction->setVisible(false);

    connect(m_exitButton, &QToolButton::clicked, this, [this] { close(); });
    connect(m_searchButton, &QToolButton::clicked, this, [this] { MainMenuFileSearchClick(); });
    connect(m_monitorButton, &QToolButton::clicked, this, [this] { MainMenuViewMonitorClick(); });
}

void TMainWindowForm::buildPanels()
{
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splHorizontal"));
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);

    // The working area scrolls when the monitor pane is drawn taller than the pages leave room
    // for, so the frame trace can be enlarged also while a node (and its pages) is shown.
    m_topScroll = new QScrollArea(m_splitter);
    m_topScroll->setObjectName(QStringLiteral("scrTop"));
    m_topScroll->setFrameShape(QFrame::NoFrame);
    m_topScroll->setWidgetResizable(true);
    m_topScroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, not to the frame around them
    // Created without a parent; setWidget reparents it into the scroll area.
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("pnTop"));
    m_topScroll->setWidget(m_top);
    m_bottom = new QWidget(m_splitter);
    m_bottom->setObjectName(QStringLiteral("pnBottom"));
    m_monitor = new QTextEdit(m_bottom);
    m_monitor->setObjectName(QStringLiteral("reMonitor"));
    m_monitor->setReadOnly(true);
    m_monitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The monitor lines and the frame trace share the pane, one tab each.
    m_monitorTabs = new QTabWidget(m_bottom);
    m_monitorTabs->setObjectName(QStringLiteral("tabsMonitor"));
    m_monitorTabs->setDocumentMode(true);
    m_monitorTabs->setTabPosition(QTabWidget::South);
    m_monitorTabs->addTab(m_monitor, QString());
    // The trace view asks the window for its save dialog and reports file outcomes to the status
    // bar, through these two callbacks.
    m_traceView = new FrameTraceView(m_prompt, m_monitorTabs);
    m_traceView->chooseSaveFile = [this](const QString& name, const QString& filter) { return chooseSaveFile(name, filter); };
    m_traceView->notify = [this](const QString& outcome, const QString& path) { showFileNote(outcome, path); };
    m_monitorTabs->addTab(m_traceView, QString());
    connect(m_monitorTabs, &QTabWidget::currentChanged, this, [this](int index) {
        // For example, a 700 px splitter with a 3 px handle gives total 697. Switching to the
        // trace while the pane is under 220 px then sets {477, 220}. The total > 440 test keeps
        // the top at least as tall as the trace.
        const int total = m_splitter->height() - m_splitter->handleWidth();
        if (m_monitorTabs->widget(index) == m_traceView && m_bottom->height() < kTraceHeight && total > 2 * kTraceHeight)
            m_splitter->setSizes({total - kTraceHeight, kTraceHeight});
    });
    auto* bottomLayout = new QVBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(m_monitorTabs);
    m_splitter->addWidget(m_topScroll);
    m_splitter->addWidget(m_bottom);
    // Window resizes go to the working area, and the monitor pane keeps its height.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);

    // Left column: logo and the bus.
    m_left = new QWidget(m_top);
    m_left->setObjectName(QStringLiteral("sbLeft"));
    m_logo = new QLabel(m_left);
    m_logo->setObjectName(QStringLiteral("ImageLogo"));
    m_logo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_groupCan = new QGroupBox(m_left);
    m_groupCan->setObjectName(QStringLiteral("GroupBoxCAN_Initialization"));
    m_labelBitrate = new QLabel(m_groupCan);
    m_labelBitrate->setObjectName(QStringLiteral("LabelBitrate"));
    m_baudrate = new QComboBox(m_groupCan);
    m_baudrate->setObjectName(QStringLiteral("cbBaudrate"));
    // Filled from kBitrates, so the combo index equals the position in that list.
    for (const char* text : kBitrates)
        m_baudrate->addItem(QString::fromLatin1(text));
    m_canInit = new QPushButton(m_groupCan);
    m_canInit->setObjectName(QStringLiteral("btnCAN_Init"));
    m_canClose = new QPushButton(m_groupCan);
    m_canClose->setObjectName(QStringLiteral("btnCAN_Close"));

    auto* canLayout = new QVBoxLayout(m_groupCan);
    canLayout->addWidget(m_labelBitrate);
    canLayout->addWidget(m_baudrate);
    canLayout->addWidget(m_canInit);
    canLayout->addWidget(m_canClose);

    auto* leftLayout = new QVBoxLayout(m_left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    leftLayout->addWidget(m_logo);
    leftLayout->addWidget(m_groupCan);
    leftLayout->addStretch(1);
    // The fixed width is what fitToPages adds for the left column.
    m_left->setFixedWidth(160);

    // Right column: the node bar above the pages.
    m_right = new QWidget(m_top);
    m_right->setObjectName(QStringLiteral("sbRight"));
    m_nodePanel = new QFrame(m_right);
    m_nodePanel->setObjectName(QStringLiteral("PanelNode"));
    m_nodePanel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    m_labelNodeId = new QLabel(m_nodePanel);
    m_labelNodeId->setObjectName(QStringLiteral("LabelNodeID"));
    m_nodeId = new QSpinBox(m_nodePanel);
    m_nodeId->setObjectName(QStringLiteral("SpinEditNodeID"));
    // applySettings relies on this range to clamp the restored node ID.
    m_nodeId->setRange(1, 127);
    m_nodeConnect = new QPushButton(m_nodePanel);
    m_nodeConnect->setObjectName(QStringLiteral("btnNodeConnect"));
    m_nodeDisconnect = new QPushButton(m_nodePanel);
    m_nodeDisconnect->setObjectName(QStringLiteral("btnNodeDisconnect"));
    auto* nodeLayout = new QHBoxLayout(m_nodePanel);
    nodeLayout->setContentsMargins(6, 4, 6, 4);
    nodeLayout->addWidget(m_labelNodeId);
    nodeLayout->addWidget(m_nodeId);
    nodeLayout->addSpacing(12);
    nodeLayout->addWidget(m_nodeConnect);
    nodeLayout->addWidget(m_nodeDisconnect);
    nodeLayout->addStretch(1);

    m_pageControl = new QTabWidget(m_right);
    m_pageControl->setObjectName(QStringLiteral("PageControl"));
    // Whole captions behind scroll arrows rather than cut ones ("NMT / Spei…") at the start size.
    m_pageControl->setUsesScrollButtons(true);
    m_pageControl->tabBar()->setElideMode(Qt::ElideNone);

    auto* rightLayout = new QVBoxLayout(m_right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    rightLayout->addWidget(m_nodePanel);
    rightLayout->addWidget(m_pageControl, 1);
    // Without the pages (bus open, no node) the node bar stays on top, where it is once connected.
    m_nodePanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rightLayout->addStretch(0);

    auto* topLayout = new QHBoxLayout(m_top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    topLayout->addWidget(m_left, 0, Qt::AlignTop);
    topLayout->addWidget(m_right, 1);
    topLayout->setAlignment(m_left, Qt::AlignLeft | Qt::AlignTop);

    // Bus and node buttons go through lambdas to their public handlers.
    connect(m_canInit, &QPushButton::clicked, this, [this] { btnCAN_InitClick(); });
    connect(m_canClose, &QPushButton::clicked, this, [this] { btnCAN_CloseClick(); });
    connect(m_nodeConnect, &QPushButton::clicked, this, [this] { btnNodeConnectClick(); });
    connect(m_nodeDisconnect, &QPushButton::clicked, this, [this] { btnNodeDisconnectClick(); });
    connect(m_pageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });
}

void TMainWindowForm::ensurePages()
{
    // Pages are made once. The controls come first because the pages go into m_pageControl.
    if (pagesMade())
        return;
    ensureControls();
    m_deviceInfo = new DeviceInformationPage(*this);
    m_tabService = new FactoryCalibrationPage(*this);
    m_tabCalibration = new AdjustmentPage(*this);
    m_tabDeviceSettings = new DeviceSettingsPage(*this);
    m_tabNMTStore = new NmtStorePage(*this);
    m_tabEntwicklung = new DevelopmentPage(*this);
    m_tabBootloader = new FirmwarePage(*this);
    m_tabKord = new LimitCounterPage(*this);
    const QList<DevicePage*> pages{m_deviceInfo,  m_tabService,     m_tabCalibration, m_tabDeviceSettings,
                                   m_tabNMTStore, m_tabEntwicklung, m_tabBootloader,  m_tabKord};
    // The object name is only a placeholder caption; applyPageTexts replaces it.
    for (DevicePage* page : pages)
        m_pageControl->addTab(page, page->objectName());
    // m_pages is set only after all tabs exist. Until then, the loops over it in SetComponentState
    // and applyPagePlan do nothing.
    m_pages = pages;
    pressOnEnter(m_pageControl);
    // The plan comes first: the size policies it sets decide which pages count in the fitToPages
    // call that applyPageTexts makes.
    applyPagePlan();
    applyPageTexts();
}

bool TMainWindowForm::event(QEvent* event)
{
    // The base handler runs first, so the paint happens before the pages are queued.
    const bool handled = QMainWindow::event(event);
    // Posted from the first paint, so the pages are made once the window is on the screen.
    if (event->type() == QEvent::Paint && m_timing == BuildTiming::AfterMap && !m_pagesQueued) {
        m_pagesQueued = true;
        // m_pagesQueued limits this to the first paint, and the zero timer runs ensurePages only
        // after that paint's event returns.
        QTimer::singleShot(0, this, [this] { ensurePages(); });
    }
    return handled;
}

void TMainWindowForm::FormCreate()
{
    tPathes::instance().SetMakerFolder(TResourceHandler::StoredText(9999));

    // Reset here; applyEditions sets it from the plan.
    m_customerEdition = false;
    const QPixmap logo = tAppUtils::logo();
    if (!logo.isNull())
        m_logo->setPixmap(logo);
    placeWindow();

    // The gesture gets four callbacks. Each one that looks at or shows pages calls ensurePages
    // first, so it works before any node was connected.
    new HiddenNodeGesture(
        m_labelNodeId, m_bench->dmu(),
        {[this] {
             ensurePages();
             return m_pageControl->isTabVisible(m_pageControl->indexOf(m_tabEntwicklung));
         },
         [this] {
             ensurePages();
             return m_pageControl->isTabVisible(m_pageControl->indexOf(m_tabBootloader));
         },
         [this] { return m_nodeId->value(); },
         [this] {
             ensurePages();
             m_pageControl->setVisible(true);
         }});
    // Every window starts with the bus closed, before the saved settings are applied.
    SetComponentState(ConnectionState::BusClosed);

    // m_actMonitor was created checked, so this toggle unchecks it, and toggleMonitor hides the
    // monitor pane at start.
    m_actMonitor->toggle();

    applySettings();
    InitStrings();

    // Connected only after applySettings restored the saved bitrate and node ID, so restoring them
    // does not write them back to the settings.
    connect(m_baudrate, &QComboBox::currentIndexChanged, this, [this] { cbBaudrateChange(); });
    connect(m_nodeId, &QSpinBox::valueChanged, this, [this] { SpinEditNodeIDChange(); });
}

// Read before the controls are made: the window's title and state come from them.
void TMainWindowForm::readSettings()
{
    bool corrupt = false;
    m_settings = tBench::readMain(corrupt);
    // Corrupt settings fix the language index at 1 instead of resolving the saved language.
    TResourceHandler::instance().LanguageIndex =
        corrupt ? 1 : Settings::resolveLanguage(m_settings.language, Settings::systemLanguageId());
    // Access codes that fail to apply also count as corrupt settings, for the error box in
    // applySettings.
    if (!m_bench->applyAccessCodes())
        corrupt = true;
    m_settingsCorrupt = corrupt;
    m_bench->applySdoTimeout(m_settings.timeout);
    // The plan decides the pages, menus, title suffix and maximised start, from four flags in the
    // settings.
    m_plan = planEditions(m_settings.dkdLabor, m_settings.bootloader, m_settings.kundenSW, m_settings.expert);
}

namespace {
const QString kWindowSection = QStringLiteral("Window");
} // namespace

void TMainWindowForm::placeWindow()
{
    // Runs once: AfterMap calls it from the constructor, and FormCreate calls it again later.
    if (m_placed)
        return;
    m_placed = true;
    QRect place;
    bool maximised = false;
    // Reading the settings file can throw eKestrel; the default place is used then.
    try {
        const IniFile ini(Settings::filePath());
        place = QRect(ini.ReadInteger(kWindowSection, QStringLiteral("Left"), 0),
                      ini.ReadInteger(kWindowSection, QStringLiteral("Top"), 0),
                      ini.ReadInteger(kWindowSection, QStringLiteral("Width"), 0),
                      ini.ReadInteger(kWindowSection, QStringLiteral("Height"), 0));
        maximised = ini.ReadInteger(kWindowSection, QStringLiteral("Maximized"), 0) != 0;
    } catch (const eKestrel&) {
        place = QRect(); // a bad value costs the remembered place only
    }
    // The default zeros, or any place under 200 by 150, count as no stored place.
    m_storedPlace = place.width() >= 200 && place.height() >= 150;
    if (!m_storedPlace) {
        resize(kStartSize);
        if (m_plan.maximise)
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // A place on a screen that is gone (a second monitor unplugged) keeps only its size.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(place.adjusted(0, 0, 0, -place.height() + 40));
    if (onScreen)
        setGeometry(place);
    else
        resize(place.size());
    if (maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainWindowForm::rememberPlace()
{
    // A maximised or full-screen window stores its normal geometry, so the restored window has a
    // real size; the Maximized key holds the state.
    const QRect place = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    // An invalid rectangle writes nothing, so the earlier stored place stays.
    if (!place.isValid())
        return;
    try {
        IniFile(Settings::filePath())
            .WriteStrings(kWindowSection,
                          {{QStringLiteral("Left"), QString::number(place.x())},
                           {QStringLiteral("Top"), QString::number(place.y())},
                           {QStringLiteral("Width"), QString::number(place.width())},
                           {QStringLiteral("Height"), QString::number(place.height())},
                           {QStringLiteral("Maximized"), isMaximized() ? QStringLiteral("1") : QStringLiteral("0")}});
    } catch (const eKestrel&) {
        // A settings file that cannot be written costs the remembered place, never the exit.
    }
}

void TMainWindowForm::applySettings()
{
    if (m_settingsCorrupt)
        m_prompt.error(tr_id(Text::SettingsFileCorrupt));
    // An out-of-range saved index falls back to 3, which is "250 kbit/s" in kBitrates.
    m_baudrate->setCurrentIndex(m_settings.lastBitrate >= 0 && m_settings.lastBitrate < m_baudrate->count()
                                    ? m_settings.lastBitrate
                                    : 3);
    // Passed through as saved; QSpinBox clamps it to 1..127.
    m_nodeId->setValue(m_settings.lastNodeId); // the field keeps it within 1..127
    applyEditions();
}

void TMainWindowForm::applyEditions()
{
    m_customerEdition = m_plan.customerEdition;
    m_menuView->menuAction()->setVisible(m_plan.showViewMenu);
    m_monitorButtonAction->setVisible(m_plan.showMonitorButton);
    // The edition's maximised start holds until the operator left a size of his own.
    if (m_plan.maximise && !m_storedPlace)
        setWindowState(windowState() | Qt::WindowMaximized);
    // Without pages there is nothing to plan; ensurePages applies the plan when it makes them.
    if (pagesMade())
        applyPagePlan();
}

void TMainWindowForm::applyPagePlan()
{
    // Device information and NMT / store are shown in every edition; the other pages follow the
    // plan.
    setPageVisible(m_deviceInfo, true);
    setPageVisible(m_tabNMTStore, true);
    setPageVisible(m_tabCalibration, m_plan.tabCalibration);
    setPageVisible(m_tabService, m_plan.tabService);
    setPageVisible(m_tabDeviceSettings, m_plan.tabDeviceSettings);
    setPageVisible(m_tabEntwicklung, m_plan.tabEntwicklung);
    setPageVisible(m_tabKord, m_plan.tabKord);
    setPageVisible(m_tabBootloader, m_plan.tabBootloader);
    if (m_plan.activateEntwicklung)
        m_pageControl->setCurrentWidget(m_tabEntwicklung);
    // Pages that depend on the edition (the expert's NMT buttons) follow it now,
    // not only at the next state change.
    for (DevicePage* page : m_pages)
        page->connectionStateChanged(m_state);
}

QString TMainWindowForm::windowTitleText() const
{
    // A titleSuffixId of 0 means no suffix.
    QString title = tr_id(Text::ProgramTitle);
    if (m_plan.titleSuffixId != 0)
        title += QStringLiteral(" - ") + tr_id(m_plan.titleSuffixId);
    return title;
}

void TMainWindowForm::InitStrings()
{
    // Language index 0 is treated as German, throughout this file.
    applyQtTranslations(TResourceHandler::instance().LanguageIndex == 0);
    setWindowTitle(windowTitleText());

    m_menuFile->setTitle(tr_id(1));
    m_actSearch->setText(tr_id(250));
    m_actTerminate->setText(tr_id(2));
    m_menuView->setTitle(tr_id(3));
    m_actMonitor->setText(tr_id(4));
    m_menuExtras->setTitle(tr_id(5));
    m_actSettings->setText(tr_id(6));
    m_menuHelp->setTitle(tr_id(7));
    m_actAbout->setText(tr_id(8));
    m_actDoku->setText(tr_id(46));
    m_actDiagnose->setText(tr_id(52));

    m_searchButton->setToolTip(tr_id(250));
    m_monitorButton->setToolTip(QStringLiteral("View Monitor"));
    // The monitor tab reuses the View menu entry's text, without its '&'.
    m_monitorTabs->setTabText(0, withoutAccelerator(tr_id(4)));
    m_monitorTabs->setTabText(1, TResourceHandler::instance().LanguageIndex == 0 ? QStringLiteral("CAN-Trace")
                                                                                : QStringLiteral("Frame trace"));
    m_traceView->applyTexts();

    m_groupCan->setTitle(tr_id(10));
    m_labelBitrate->setText(tr_id(11));
    m_canInit->setText(tr_id(12));
    m_canClose->setText(tr_id(13));
    m_labelNodeId->setText(tr_id(14));
    m_nodeConnect->setText(tr_id(15));
    m_nodeDisconnect->setText(tr_id(16));
    // Alt and a letter for the main buttons; the menus keep theirs, the status bar's Stop its S.
    QString taken = QStringLiteral("s");
    for (const QMenu* menu : {m_menuFile, m_menuView, m_menuExtras, m_menuHelp})
        taken += mnemonicOf(menu->title());
    // The order gives CAN init first pick of the letters, then CAN close, Connect and Disconnect.
    giveMnemonics({m_canInit, m_canClose, m_nodeConnect, m_nodeDisconnect}, taken);
    const bool german = TResourceHandler::instance().LanguageIndex == 0;
    m_canInit->setToolTip(german ? QStringLiteral("Öffnet den CAN-Bus mit der gewählten Bitrate")
                                 : QStringLiteral("Opens the CAN bus at the chosen bitrate"));
    m_canClose->setToolTip(german ? QStringLiteral("Schließt den CAN-Bus; ein laufender Vorgang endet")
                                  : QStringLiteral("Closes the CAN bus; a run in progress ends"));
    m_nodeConnect->setToolTip(german ? QStringLiteral("Verbindet mit dem Transmitter mit dieser Node-ID")
                                     : QStringLiteral("Connects to the transmitter with this node ID"));
    m_nodeDisconnect->setToolTip(german ? QStringLiteral("Trennt vom Transmitter; der Bus bleibt offen")
                                        : QStringLiteral("Disconnects from the transmitter; the bus stays open"));
    m_exitButton->setToolTip(withoutAccelerator(tr_id(2)) + QStringLiteral(" (Alt+F4)"));
    m_actDoku->setShortcut(QKeySequence::HelpContents);

    // Does nothing until the pages are made.
    applyPageTexts();
    // The identification lines follow a language switch.
    if (m_state == ConnectionState::NodeConnected)
        fillDeviceInformation();
    // The status bar texts follow the language too.
    updateStatusBar();
}

void TMainWindowForm::applyPageTexts()
{
    if (!pagesMade())
        return;
    // Each page's tab index is looked up by widget, so the captions hold whatever the tab order
    // is.
    const QList<QPair<QWidget*, int>> captions{{m_deviceInfo, 17},    {m_tabService, 440},   {m_tabCalibration, 18},
                                               {m_tabDeviceSettings, 19}, {m_tabNMTStore, 20}, {m_tabEntwicklung, 50},
                                               {m_tabKord, 70}};
    for (const auto& [page, id] : captions)
        m_pageControl->setTabText(m_pageControl->indexOf(page), tr_id(id));
    // The firmware tab's caption has no text id.
    m_pageControl->setTabText(m_pageControl->indexOf(m_tabBootloader), QStringLiteral("Firmware"));

    for (DevicePage* page : m_pages)
        page->applyTexts();
    // New captions change the tab bar's width, so the window is refitted afterwards.
    fitToPages();
}

void TMainWindowForm::SetComponentState(ConnectionState state)
{
    m_state = state;
    const bool closed = state == ConnectionState::BusClosed;
    const bool open = state == ConnectionState::BusOpen;
    const bool connected = state == ConnectionState::NodeConnected;
    m_baudrate->setEnabled(closed);
    m_canInit->setEnabled(closed);
    m_canClose->setEnabled(!closed);
    // With the bus closed, the whole right column is hidden, node bar included.
    m_right->setVisible(!closed);
    m_nodePanel->setVisible(!closed);
    m_nodeId->setEnabled(open);
    m_nodeConnect->setEnabled(open);
    m_nodeDisconnect->setEnabled(connected);
    // Pages are made at the first connection, before the page control is made visible.
    if (connected)
        ensurePages();
    m_pageControl->setVisible(connected);
    m_actSearch->setEnabled(open);
    m_searchButton->setEnabled(open);
    m_actDiagnose->setEnabled(connected);
    // Nothing is passed to pages before they exist, since m_pages is empty until then.
    for (DevicePage* page : m_pages)
        page->connectionStateChanged(state);
    // The focus on the button the operator needs next: Enter or Space there is what he came for.
    if (closed)
        m_canInit->setFocus();
    if (open)
        m_nodeConnect->setFocus();
    updateStatusBar();
}

void TMainWindowForm::fitToPages()
{
    // Room for every tab of the edition, so none hides behind scroll arrows, and for
    // the largest page, so the window does not grow when a node is connected.
    if (isMaximized() || isFullScreen() || !pagesMade())
        return;
    // The development page makes its tabs late; a normal-sized window must fit them all the same.
    if (m_plan.tabEntwicklung)
        m_tabEntwicklung->ensureBuilt();
    m_pageControl->ensurePolished();
    const QSize pages = m_pageControl->minimumSizeHint();
    // The 40 px leaves room beside the tabs. For example, a 160 px left column, a tab bar hint of
    // 600 and a page width of 500 give 160 + 6 + 640 = 806.
    const int tabs = m_pageControl->tabBar()->sizeHint().width() + 40;
    int wantedWidth = m_left->width() + 6 + qMax(tabs, pages.width());
    // The height adds up the menu bar, status bar, node bar, layout spacing and largest page, and
    // below it the tool bar and the monitor pane when shown.
    int wantedHeight = menuBar()->sizeHint().height() + statusBar()->sizeHint().height() + 8
                     + m_nodePanel->sizeHint().height() + m_right->layout()->spacing() + pages.height();
    if (const auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBar")))
        wantedHeight += bar->sizeHint().height();
    if (m_bottom->isVisibleTo(this))
        wantedHeight += m_splitter->handleWidth() + m_bottom->minimumSizeHint().height();
    // The wanted size is capped by the screen's available area.
    if (const QScreen* screen = this->screen()) {
        wantedWidth = qMin(wantedWidth, screen->availableGeometry().width());
        wantedHeight = qMin(wantedHeight, screen->availableGeometry().height());
    }
    // The window only grows; an operator-enlarged window is never shrunk.
    if (width() < wantedWidth || height() < wantedHeight)
        resize(qMax(width(), wantedWidth), qMax(height(), wantedHeight));
}

void TMainWindowForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The development edition starts maximised; its normal size must fit the pages too.
    if (event->type() == QEvent::WindowStateChange && !isMaximized() && !isFullScreen() && m_pageControl)
        QTimer::singleShot(0, this, [this] { fitToPages(); });
}

void TMainWindowForm::updateStatusBar()
{
    // Returns quietly while the status bar or bench does not exist yet.
    if (!m_statusBar || !m_bench)
        return;
    bool corrupt = false;
    // The adapter kind is read from the settings on every update, and its corrupt flag is ignored
    // here.
    const int hardware = tBench::readAdapterSettings(corrupt).hardware;
    const tCANopenDMU& dmu = m_bench->dmu();
    const QString node = QStringLiteral("%1 %2: %3")
                             .arg(localStatusText("Knoten", "Node"))
                             .arg(dmu.NodeID)
                             .arg(DmuDisplayName(dmu.Type));
    m_statusBar->showConnection(m_state, quint8(hardware), m_baudrate->currentText(), node);
}

void TMainWindowForm::showStatusMessage(const QString& text)
{
    m_statusBar->showNote(text);
}

void TMainWindowForm::showFileNote(const QString& outcome, const QString& path)
{
    m_statusBar->showNote(outcome, QDir::toNativeSeparators(path));
}

bool TMainWindowForm::confirmIrreversible(const QString& text)
{
    // With the Qt prompt, irreversible steps get a box whose default is No; any other prompt uses
    // the base implementation.
    if (auto* boxes = dynamic_cast<QtUserPrompt*>(&m_prompt))
        return boxes->confirmDefaultNo(text) == UserPrompt::Answer::Yes;
    return MainWindowContext::confirmIrreversible(text);
}

void TMainWindowForm::pageBuilt(QWidget* page)
{
    // A page built late gets the same Enter behaviour, and the window is refitted for its size.
    pressOnEnter(page);
    fitToPages();
}

void TMainWindowForm::busLoopStarted(const QString& what, const std::function<void()>& stop)
{
    // Loops nest: only the first start disables things and shows the run, and later ones only
    // count.
    if (m_busLoops++ > 0)
        return;
    m_statusBar->showRun(what, stop);
    // Everything on the pages that could start a second exchange; CAN close and Disconnect stay,
    // they end the run.
    for (QAbstractButton* button : m_pageControl->findChildren<QAbstractButton*>()) {
        // Only enabled widgets are recorded, so the end restores exactly what this disabled.
        // Buttons whose parent is a tab bar, such as its scroll arrows, stay usable so pages can
        // still be switched.
        if (button->isEnabled() && !qobject_cast<QTabBar*>(button->parentWidget())) {
            button->setEnabled(false);
            m_heldByLoop << button;
        }
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_searchButton), static_cast<QWidget*>(m_baudrate)}) {
        if (widget->isEnabled()) {
            widget->setEnabled(false);
            m_heldByLoop << widget;
        }
    }
    for (QAction* action : {m_actSearch, m_actDiagnose, m_actSettings}) {
        if (action->isEnabled()) {
            action->setEnabled(false);
            m_actionsHeldByLoop << action;
        }
    }
}

void TMainWindowForm::busLoopProgress(int done, int total)
{
    m_statusBar->showRunProgress(done, total);
}

void TMainWindowForm::busLoopEnded()
{
    // An end without a start is ignored at zero. Only the end of the outermost loop restores
    // anything.
    if (m_busLoops == 0 || --m_busLoops > 0)
        return;
    m_statusBar->hideRun();
    // QPointer skips widgets and actions destroyed during the run.
    for (const QPointer<QWidget>& widget : std::as_const(m_heldByLoop))
        if (widget)
            widget->setEnabled(true);
    for (const QPointer<QAction>& action : std::as_const(m_actionsHeldByLoop))
        if (action)
            action->setEnabled(true);
    m_heldByLoop.clear();
    m_actionsHeldByLoop.clear();
    // The state may have changed meanwhile: what it allows, not what was.
    m_searchButton->setEnabled(m_state == ConnectionState::BusOpen);
    m_actSearch->setEnabled(m_state == ConnectionState::BusOpen);
    m_actDiagnose->setEnabled(m_state == ConnectionState::NodeConnected);
    m_baudrate->setEnabled(m_state == ConnectionState::BusClosed);
}

// Enter in the node ID field is caught by eventFilter below.
void TMainWindowForm::buildKeyboard()
{
    m_nodeId->installEventFilter(this);
    // The first Tab from the start goes to CAN init, then to the bitrate it opens with.
    setTabOrder(m_canInit, m_baudrate);
    setTabOrder(m_baudrate, m_canClose);
    // Ctrl+Tab moves to the next visible page. Backward gets two sequences, since Shift+Tab can
    // arrive as Backtab.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    next->setObjectName(QStringLiteral("ShortcutNextPage"));
    connect(next, &QShortcut::activated, this, [this] { stepPage(1); });
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}) {
        auto* previous = new QShortcut(keys, this);
        connect(previous, &QShortcut::activated, this, [this] { stepPage(-1); });
    }
}

void TMainWindowForm::stepPage(int direction)
{
    if (!m_pageControl->isVisible())
        return;
    const int count = m_pageControl->count();
    int index = m_pageControl->currentIndex();
    for (int step = 0; step < count; ++step) {
        // Wraps in both directions. For example, with 8 tabs, index 0 and direction -1 gives (0 -
        // 1 + 8) % 8 = 7. Hidden and disabled tabs are skipped; after count steps without a match,
        // the page stays.
        index = (index + direction + count) % count;
        if (m_pageControl->isTabVisible(index) && m_pageControl->isTabEnabled(index)) {
            m_pageControl->setCurrentIndex(index);
            return;
        }
    }
}

bool TMainWindowForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_nodeId && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter connects only while Connect is enabled. interpretText commits digits still being
        // typed before the value is read, and returning true consumes the key.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_nodeConnect->isEnabled()) {
            m_nodeId->interpretText();
            btnNodeConnectClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindowForm::guarded(const std::function<void()>& body, const std::function<void()>& cleanup)
{
    // An empty cleanup is skipped. cleanup is captured by reference, so it must outlive the
    // runGuarded call, which it does as this function's parameter.
    runGuarded(m_prompt, body, [&cleanup] {
        if (cleanup)
            cleanup();
    });
}

int TMainWindowForm::runDialog(QDialog& dialog)
{
    // A set execDialog hook replaces the modal exec, for example to drive dialogs without a user.
    return execDialog ? execDialog(dialog) : dialog.exec();
}

void TMainWindowForm::btnCAN_InitClick()
{
    guarded([this] {
        bool corrupt = false;
        const Settings::PcanSettings pcan = tBench::readAdapterSettings(corrupt);
        if (corrupt)
            m_prompt.error(tr_id(Text::SettingsFileCorrupt));
        // currentIndex is -1 only when the combo has no current item.
        const int bitrate = m_baudrate->currentIndex();
        if (bitrate < 0)
            throw eKestrel(QStringLiteral("No bitrate selected!"));
        const quint32 status = m_bench->open(bitrate, tBench::checkAdapter(pcan));
        // A nonzero open status shows its text, and the state stays BusClosed.
        if (status != 0) {
            // A driver that can say what went wrong (a bad simulator bus description) is heard out.
            m_prompt.error(tBench::openFailureText(status));
            return;
        }
        SetComponentState(ConnectionState::BusOpen);
        // The warning comes after the state change, so the box appears over the opened bus.
        if (const QString warning = tBench::openWarning(); !warning.isEmpty())
            m_prompt.information(warning);
    });
}

void TMainWindowForm::btnCAN_CloseClick()
{
    guarded([this] {
        const quint32 status = m_bench->close();
        if (status == 0)
            SetComponentState(ConnectionState::BusClosed);
        else
            m_prompt.error(tBench::closeFailureText(status));
    });
}

void TMainWindowForm::cbBaudrateChange()
{
    // A failed write is reported through guarded; the status bar is updated anyway, since its call
    // is outside.
    guarded([this] { Settings::writeLastBitrate(m_baudrate->currentIndex()); });
    updateStatusBar();
}

void TMainWindowForm::SpinEditNodeIDChange()
{
    guarded([this] { Settings::writeLastNodeId(m_nodeId->value()); });
}

void TMainWindowForm::btnNodeConnectClick()
{
    guarded([this] {
        // Going back to BusOpen first ends any earlier node connection on the pages before the new
        // node is tried.
        ensurePages();
        SetComponentState(ConnectionState::BusOpen);
        const quint8 nodeId = quint8(m_nodeId->value());
        quint32 status = 0;
        tCANopenDMU& dmu = m_bench->dmu();
        // A failed connection gives one box: unsupported manufacturer first, then a CAN status,
        // else node not found with the ID.
        if (!dmu.ConnectNode(nodeId, status, &m_prompt)) {
            if (dmu.UnsupportedNode())
                m_prompt.information(tr_id(Text::ManufacturerNotSupported));
            else if (status != 0)
                m_prompt.error(tCANopenPEAK::CANStatusText(status));
            else
                m_prompt.information(tr_id(Text::NodeNotFound) + QString::number(nodeId));
            return;
        }

        // The device information tab is chosen before the state turns NodeConnected, so the page
        // control shows it when it becomes visible.
        m_pageControl->setCurrentWidget(m_deviceInfo);
        SetComponentState(ConnectionState::NodeConnected);
        m_deviceInfo->clearPressureValue();
        fillDeviceInformation();
        if (DmuLacksCalibrationFunctions(dmu.Type))
            m_prompt.information(tr_id(Text::NoCalibrationFunctions));
        // Pages hear of the node only after the identification lines are filled.
        for (DevicePage* page : m_pages)
            page->nodeConnected();
        focusFirstHarmless();
    });
}

void TMainWindowForm::fillDeviceInformation()
{
    m_deviceInfo->clearDeviceInformation();
    for (const QString& line : DeviceInformationLines(m_bench->dmu()))
        m_deviceInfo->addDeviceInformationLine(line);
}

void TMainWindowForm::btnNodeDisconnectClick()
{
    // Disconnecting only changes the state back to BusOpen; no bus traffic is sent here.
    guarded([this] { SetComponentState(ConnectionState::BusOpen); });
}

void TMainWindowForm::closeEvent(QCloseEvent* event)
{
    bool leave = false;
    guarded([this, &leave] {
        if (m_prompt.confirmYesNo(tr_id(Text::ConfirmExit)) != UserPrompt::Answer::Yes)
            return;
        // leave is set right after the confirmation, so a failure in the steps after it still lets
        // the window close.
        leave = true;
        rememberPlace();
        if (m_deviceInfo)
            m_deviceInfo->stopCyclic();
        // m_canClose is null while the controls are not made yet. An enabled Close means the bus
        // is open.
        if (m_canClose && m_canClose->isEnabled()) {
            const quint32 status = m_bench->close();
            if (status != 0)
                m_prompt.error(tCANopenPEAK::CANStatusText(status));
            else if (m_busLoops > 0)
                SetComponentState(ConnectionState::BusClosed); // a run in progress ends at its next step
        }
    });
    if (leave)
        event->accept();
    else
        event->ignore();
}

void TMainWindowForm::MainMenuExtrasSettingsClick()
{
    guarded([this] {
        TFormSettings dialog(m_prompt, this);
        // InitStrings runs in the cleanup callable, so the texts follow a language chosen in the
        // dialog.
        runDialog(dialog);
    }, [this] { InitStrings(); });
}

void TMainWindowForm::MainMenuAboutClick()
{
    guarded([this] {
        // An About box already open is reused and sized again, instead of a second one.
        if (tAppUtils* about = tAppUtils::current()) {
            about->fitHeight();
            runDialog(*about);
            return;
        }
        tAppUtils about(this);
        about.fitHeight();
        runDialog(about);
    });
}

void TMainWindowForm::MainMenuFileSearchClick()
{
    guarded([this] {
        {
            // The search dialog is scoped, so it is gone before the connection starts.
            TFormSlaveSuchen dialog(m_prompt, this);
            dialog.SearchDevice(m_bench->dmu());
        }
        // A node ID left in the transmitter object by the search selects it and connects at once;
        // 0 means none was picked.
        if (m_bench->dmu().NodeID != 0) {
            m_nodeId->setValue(m_bench->dmu().NodeID);
            btnNodeConnectClick();
        }
    });
}

void TMainWindowForm::MainMenuViewMonitorClick()
{
    m_actMonitor->toggle();
}

void TMainWindowForm::toggleMonitor()
{
    if (m_actMonitor->isChecked()) {
        m_bottom->show();
        // For example, total 600 gives {500, 100}. Before layout, total 0 gives {2, 100}.
        const int total = m_splitter->height() - m_splitter->handleWidth();
        if (total > kMonitorHeight)
            m_splitter->setSizes({total - kMonitorHeight, kMonitorHeight});
        else
            m_splitter->setSizes({qMax(total, 1) * 2, kMonitorHeight});
    } else {
        m_bottom->hide();
    }
}

void TMainWindowForm::MainMenuHilfeDokuClick()
{
    guarded([this] {
        // The help document is looked for in the current folder and in the program's folder; the
        // error names every place searched.
        const HelpDocumentLookup help = FindHelpDocument(tr_id(Text::HelpDocumentName), QDir::currentPath(),
                                                         QCoreApplication::applicationDirPath());
        if (help.found.isEmpty()) {
            m_prompt.error(HelpDocumentMissingText(tr_id(Text::HelpDocumentName), help.searched));
            return;
        }
        const QUrl url = QUrl::fromLocalFile(help.found);
        // A set openUrlHook replaces the desktop service, for example to check the URL without
        // opening a viewer.
        const bool opened = openUrlHook ? openUrlHook(url) : QDesktopServices::openUrl(url);
        if (!opened)
            m_prompt.error((TResourceHandler::instance().LanguageIndex == 0
                                ? QStringLiteral("Kein Programm zum Anzeigen von \"%1\" gefunden.")
                                : QStringLiteral("No program was found to show \"%1\"."))
                               .arg(QDir::toNativeSeparators(help.found)));
    });
}

void TMainWindowForm::MainMenuHilfeDiagnoseClick()
{
    guarded([this] { WriteDiagnosisFile(*this); });
}

void TMainWindowForm::PageControlChange()
{
    // Any page change stops the device information's cyclic reading.
    if (m_deviceInfo)
        m_deviceInfo->stopCyclic();
    // The focus left on the page that went would otherwise move on to whatever follows it.
    if (m_pageControl->isVisible())
        focusFirstHarmless();
}

void TMainWindowForm::focusFirstHarmless()
{
    QWidget* page = m_pageControl->currentWidget();
    if (!page)
        return;
    // The development page builds its tabs late, so it is built before its focus chain is walked.
    if (auto* development = qobject_cast<DevelopmentPage*>(page))
        development->ensureBuilt();
    // The walk follows the focus chain from the page until it comes back round, and skips widgets
    // outside the page.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        // No button at all: Enter or Space on a Read button would still send.
        if (w->isEnabled() && w->isVisibleTo(page) && (w->focusPolicy() & Qt::TabFocus) && !changesNode(w)
            && !w->focusProxy() && !qobject_cast<QAbstractButton*>(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // With nothing suitable on the page, the focus goes to the tab bar.
    m_pageControl->tabBar()->setFocus(Qt::OtherFocusReason);
}

int TMainWindowForm::busBitrateIndex() const
{
    return m_baudrate->currentIndex();
}

void TMainWindowForm::selectBusBitrate(int index)
{
    m_baudrate->setCurrentIndex(index);
}

int TMainWindowForm::nodeIdField() const
{
    return m_nodeId->value();
}

void TMainWindowForm::setNodeIdField(int nodeId)
{
    m_nodeId->setValue(nodeId);
}

void TMainWindowForm::setPageVisible(QWidget* page, bool visible)
{
    const int index = m_pageControl->indexOf(page);
    // A page not in the page control, such as one not made yet, is ignored.
    if (index < 0)
        return;
    m_pageControl->setTabVisible(index, visible);
    // A hidden page must not size the window (the page stack counts every page).
    page->setSizePolicy(visible ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
}

void TMainWindowForm::appendMonitorLine(const QString& line)
{
    m_monitor->append(line);
}

QString TMainWindowForm::chooseSaveFile(const QString& proposedName, const QString& filter)
{
    const QString kind = ProposedFiles::kindOf(proposedName, filter);
    const QString proposed = ProposedFiles::proposedPath(proposedName, kind);
    // A set saveFileHook replaces the file dialog. A cancelled dialog returns an empty string,
    // which is still passed to rememberChoice.
    const QString chosen =
        saveFileHook ? saveFileHook(proposed, filter) : QFileDialog::getSaveFileName(this, QString(), proposed, filter);
    ProposedFiles::rememberChoice(chosen, kind);
    return chosen;
}

QString TMainWindowForm::chooseOpenFile(const QString& filter)
{
    const QString kind = ProposedFiles::kindOf(QString(), filter);
    // The open dialog starts in the folder kept for the filter's kind, and a set openFileHook
    // replaces it.
    const QString chosen = openFileHook
        ? openFileHook(filter)
        : QFileDialog::getOpenFileName(this, QString(), ProposedFiles::startFolder(kind), filter);
    ProposedFiles::rememberChoice(chosen, kind);
    return chosen;
}
