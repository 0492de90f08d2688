#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
namespace ui {
class ProgressBar;
}

// What a long start-up task reports while it runs: a title line, an item line, a progress maximum and value, and
// whether the report is shown at all. Main thread only.
class IConversionProgress {
public:
    virtual ~IConversionProgress() = default;
    virtual void SetTitle(const QString& text) = 0;
    virtual void SetItem(const QString& text) = 0;
    virtual void SetMaximum(double maximum) = 0;
    virtual void SetProgress(double value) = 0;
    virtual void SetShown(bool shown) = 0;
    virtual bool IsShown() const = 0;
    // Lets the window system paint and answer while the task runs on the main thread.
    virtual void ProcessMessages() = 0;
};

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
