#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class QFrame;
class QPixmap;
class QLabel;
class QPushButton;
class SingleInstanceGate;

// What the about box shows, as its label texts.
struct AboutTexts {
    QString productName;
    QString versionLine;
    QString copyrightLine;
    QString developerLine;
    QString buildDateLine;
};

// The program's utilities window: the about box, and the holder of the
// single-instance gate through which a second start brings this one to the front.
class tAppUtils : public QDialog {
    Q_OBJECT
public:
    explicit tAppUtils(QWidget* parent = nullptr);
    ~tAppUtils() override;

    // The one instance the program created, if any.
    static tAppUtils* current();

    // Runs the gate with the instance identifier; false when another instance
    // runs (it has been asked to come to the front) and this one must end.
    bool acquireInstance(const QString& identifier);
    // The window a second start brings to the front.
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    static void bringToFront(QWidget* window);

    // Lays the box out to its final height without showing it.
    void fitHeight();
    void setVisible(bool visible) override;

    static AboutTexts versionTexts();
    bool hasLogo();
    // The maker's logo at 120 x 90, drawn once for the about box and the main window
    // (null when the picture cannot be read).
    static QPixmap logo();

private:
    void ensureBuilt();
    void fill(const AboutTexts& texts);

    QFrame* m_panel = nullptr;
    QLabel* m_projectName = nullptr;
    QLabel* m_copyright = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_buildDate = nullptr;
    QLabel* m_develop = nullptr;
    QLabel* m_autoUpdate = nullptr;
    QLabel* m_logo = nullptr;
    QPushButton* m_ok = nullptr;
    std::unique_ptr<SingleInstanceGate> m_gate;
    QPointer<QWidget> m_mainWindow;
};
