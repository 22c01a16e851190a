#pragma once

#include "can/FrameTrace.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class FrameTraceModel;
class UserPrompt;

// The frame trace in the monitor pane: every frame the program sends and receives, with a
// short decoding. It records from its creation into its own ring (the oldest frames make way).
// Follow (on at the start) keeps the newest frame in sight; scrolling up by hand turns it off.
// Pause freezes the list while recording goes on; on resume the list catches up with what the
// ring still holds. The filter takes identifiers and ranges ("580-5FF") or a text. Clear empties
// ring and list; "Save trace..." writes the frames the list shows as a can-utils log.
class FrameTraceView : public QWidget {
    Q_OBJECT
public:
    explicit FrameTraceView(UserPrompt& prompt, QWidget* parent = nullptr, std::size_t capacity = 100000);
    ~FrameTraceView() override;

    // The save dialog (the main window's, which starts in the proposed folder); empty: cancelled.
    std::function<QString(const QString& proposedName, const QString& filter)> chooseSaveFile;
    // Told where a saved trace went: the outcome and the file.
    std::function<void(const QString& outcome, const QString& path)> notify;

    // Its controls are made when it is first shown (it starts hidden in the monitor pane) or used.
    bool built() const { return m_table != nullptr; }
    void ensureBuilt();

    void applyTexts(); // German or English, as the window's language
    // Takes what the trace recorded since the last look (a timer calls it while the view is shown).
    void refresh();
    FrameTrace& trace() { return m_trace; }
    int rowCount() const;

    void btnTracePauseClick();
    void btnTraceClearClick();
    void btnTraceSaveClick();
    void edTraceFilterChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserPrompt& m_prompt;
    FrameTrace m_trace;
    std::unique_ptr<FrameTraceModel> m_model;
    quint64 m_nextSequence = 0;
    QPushButton* m_pause = nullptr;
    QCheckBox* m_follow = nullptr; // keeps the newest frame in sight
    QLineEdit* m_filter = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_count = nullptr;
    QTableView* m_table = nullptr;
    QTimer* m_timer = nullptr;
};
