#pragma once

#include "app/EditionSwitches.h"
#include "bench/Bench.h"
#include "firmware/FirmwareImages.h"
#include "transmitter/CANopenDMU.h"
#include "ui/MainWindowContext.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QUrl;
class DevelopmentPage;
class DeviceInformationPage;
class DevicePage;
class FrameTraceView;
class ImagePluginsWarmUp;
class UserPrompt;
class WindowStatusBar;

// The program's main window: menus, tool bar, bus and node panel, the
// connection state machine and the page control. Pages do the transmitter work.
class TMainWindowForm : public QMainWindow, public MainWindowContext {
    Q_OBJECT
public:
    // When the controls and the device pages are made. The program has the window mapped first,
    // with its title, size and state (AfterMap): its controls are made right after, before its first
    // paint, and its pages right after that paint (no page shows before a node is connected).
    // Whatever needs them earlier makes them at once. With settings that cannot be read, the
    // controls come before the window, as the box that says so does.
    enum class BuildTiming { WithWindow, AfterMap };

    explicit TMainWindowForm(UserPrompt& prompt, QWidget* parent = nullptr,
                             BuildTiming timing = BuildTiming::WithWindow);
    ~TMainWindowForm() override;

    void setVisible(bool visible) override;

    bool controlsMade() const { return m_splitter != nullptr; }
    void ensureControls();
    bool pagesMade() const { return !m_pages.isEmpty(); }
    // Makes the pages now if they were not yet, in the window's edition, language and state.
    void ensurePages();

    // --- MainWindowContext ---
    tCANopenDMU& dmu() override { return m_bench->dmu(); }
    tCANopenPEAK& channel() override { return m_bench->channel(); }
    UserPrompt& prompt() override { return m_prompt; }
    FirmwareImages& firmwareImages() override { return m_firmwareImages; }
    int busBitrateIndex() const override;
    void selectBusBitrate(int index) override;
    int nodeIdField() const override;
    void setNodeIdField(int nodeId) override;
    void setConnectionState(ConnectionState state) override { SetComponentState(state); }
    ConnectionState connectionState() const override { return m_state; }
    void closeBus() override { btnCAN_CloseClick(); }
    bool customerEdition() const override { return m_customerEdition; }
    bool expertEdition() const override { return m_plan.showExtraNmtButtons; }
    void setPageVisible(QWidget* page, bool visible) override;
    void appendMonitorLine(const QString& line) override;
    void showStatusMessage(const QString& text) override;
    void showFileNote(const QString& outcome, const QString& path) override;
    bool confirmIrreversible(const QString& text) override;
    void pageBuilt(QWidget* page) override;
    void busLoopStarted(const QString& what, const std::function<void()>& stop) override;
    void busLoopProgress(int done, int total) override;
    void busLoopEnded() override;
    QString chooseSaveFile(const QString& proposedName, const QString& filter) override;
    QString chooseOpenFile(const QString& filter) override;

    // Replaceable by tests: the file dialogs (the save dialog's hook gets the proposed
    // path in the start folder), the modal run of a dialog, opening a document.
    std::function<QString(const QString& proposedPath, const QString& filter)> saveFileHook;
    std::function<QString(const QString& filter)> openFileHook;
    std::function<int(QDialog&)> execDialog;
    std::function<bool(const QUrl&)> openUrlHook;

    // --- handlers ---
    void SetComponentState(ConnectionState state);
    void InitStrings();
    void btnCAN_InitClick();
    void btnCAN_CloseClick();
    void cbBaudrateChange();
    void SpinEditNodeIDChange();
    void btnNodeConnectClick();
    void btnNodeDisconnectClick();
    void MainMenuExtrasSettingsClick();
    void MainMenuAboutClick();
    void MainMenuFileSearchClick();
    void MainMenuViewMonitorClick();
    void MainMenuHilfeDokuClick();
    void MainMenuHilfeDiagnoseClick();
    void PageControlChange();

    DeviceInformationPage& deviceInformationPage()
    {
        ensurePages();
        return *m_deviceInfo;
    }
    DevelopmentPage& developmentPage()
    {
        ensurePages();
        return *m_tabEntwicklung;
    }
    FrameTraceView& frameTraceView(); // its controls made, if they were not yet

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void makeControls();
    void makeControlsOnScreen();
    void FormCreate();
    void buildMenus();
    void buildToolBar();
    void buildPanels();
    void applyPagePlan();
    void applyPageTexts();
    void readSettings();
    // Size, position and maximised state as the operator left them, else the start size.
    void placeWindow();
    void rememberPlace();
    void applySettings();
    QString windowTitleText() const;
    void applyEditions();
    void toggleMonitor();
    void updateStatusBar();
    void fillDeviceInformation();
    void fitToPages();
    void buildKeyboard();
    void stepPage(int direction);
    // Puts the focus on the current page's first control that sends nothing on Enter or Space
    // (a field, a list, a tab bar), else on the page tabs.
    void focusFirstHarmless();
    // Runs a handler so that an error is shown and the program goes on.
    void guarded(const std::function<void()>& body, const std::function<void()>& cleanup = {});
    int runDialog(QDialog& dialog);
    const QList<DevicePage*>& pages() const { return m_pages; }

    UserPrompt& m_prompt;
    FirmwareImages m_firmwareImages;
    std::unique_ptr<tBench> m_bench; // the bus and the transmitter object
    ConnectionState m_state = ConnectionState::BusClosed;
    bool m_customerEdition = false;
    EditionPlan m_plan;
    Settings::MainSettings m_settings; // as read at start
    bool m_settingsCorrupt = false;
    BuildTiming m_timing = BuildTiming::WithWindow;
    bool m_pagesQueued = false;
    bool m_placed = false;
    bool m_storedPlace = false; // a size of the operator's own was read
    std::unique_ptr<ImagePluginsWarmUp> m_imagePlugins;

    // Menus and tool bar.
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuExtras = nullptr;
    QMenu* m_menuHelp = nullptr;
    QAction* m_actSearch = nullptr;
    QAction* m_actTerminate = nullptr;
    QAction* m_actMonitor = nullptr;
    QAction* m_actSettings = nullptr;
    QAction* m_actDoku = nullptr;
    QAction* m_actDiagnose = nullptr;
    QAction* m_actAbout = nullptr;
    QToolButton* m_exitButton = nullptr;
    QToolButton* m_searchButton = nullptr;
    QToolButton* m_monitorButton = nullptr;
    QAction* m_monitorButtonAction = nullptr;

    // Working area.
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_topScroll = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_bottom = nullptr;
    QTextEdit* m_monitor = nullptr;
    QTabWidget* m_monitorTabs = nullptr;
    FrameTraceView* m_traceView = nullptr; // records from the window's start
    QWidget* m_left = nullptr;
    QLabel* m_logo = nullptr;
    QGroupBox* m_groupCan = nullptr;
    QLabel* m_labelBitrate = nullptr;
    QComboBox* m_baudrate = nullptr;
    QPushButton* m_canInit = nullptr;
    QPushButton* m_canClose = nullptr;
    QWidget* m_right = nullptr;
    QFrame* m_nodePanel = nullptr;
    QLabel* m_labelNodeId = nullptr;
    QSpinBox* m_nodeId = nullptr;
    QPushButton* m_nodeConnect = nullptr;
    QPushButton* m_nodeDisconnect = nullptr;
    QTabWidget* m_pageControl = nullptr;
    WindowStatusBar* m_statusBar = nullptr;

    DeviceInformationPage* m_deviceInfo = nullptr;
    DevicePage* m_tabService = nullptr;
    DevicePage* m_tabCalibration = nullptr;
    DevicePage* m_tabDeviceSettings = nullptr;
    DevicePage* m_tabNMTStore = nullptr;
    DevelopmentPage* m_tabEntwicklung = nullptr;
    DevicePage* m_tabBootloader = nullptr;
    DevicePage* m_tabKord = nullptr;
    QList<DevicePage*> m_pages;
    // What a long run over the bus disabled, given back when it ends.
    int m_busLoops = 0;
    QList<QPointer<QWidget>> m_heldByLoop;
    QList<QPointer<QAction>> m_actionsHeldByLoop;
};
