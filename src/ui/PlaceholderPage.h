#pragma once

#include "ui/DevicePage.h"

class QLabel;

// Stands in for a page whose tools are not built yet, so the page control keeps
// its order and the edition switches have a page to show or hide.
class PlaceholderPage : public DevicePage {
    Q_OBJECT
public:
    PlaceholderPage(MainWindowContext& context, const QString& objectName, QWidget* parent = nullptr);

private:
    QLabel* m_label;
};
