#pragma once

#include "tolvane/recording/ConversionProgress.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
namespace ui {
class ProgressBar;
}

namespace tolvane {

// The wait page: a borderless window of its own, centred on the screen, shown while the conversion of old
// consumption databases runs.
class TWaitForm : public QWidget, public IConversionProgress {
    Q_OBJECT
public:
    explicit TWaitForm(std::function<QString()> productName, QWidget* parent = nullptr);

    QLabel* ProductNameText = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    ui::ProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr; // always disabled: the task cannot be broken off

    void SetTitle(const QString& text) override;
    void SetItem(const QString& text) override;
    void SetMaximum(double maximum) override;
    void SetProgress(double value) override;
    void SetShown(bool shown) override;
    bool IsShown() const override;
    void ProcessMessages() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<QString()> m_productName;
};

} // namespace tolvane
