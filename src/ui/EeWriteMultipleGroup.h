#pragma once

#include <QGroupBox>

class MainWindowContext;

// "EE Write Multiple" on the development page's "Diverses" tab. Not built yet.
class EeWriteMultipleGroup : public QGroupBox {
    Q_OBJECT
public:
    EeWriteMultipleGroup(MainWindowContext& context, QWidget* parent = nullptr);

private:
    MainWindowContext& m_ctx;
};
