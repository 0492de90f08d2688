#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// The splash page: a borderless window of its own, centred on the screen, showing the product name while the
// program starts.
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    // productName is asked each time the page is shown (the name is known only once start-up has read it).
    explicit TSplashForm(std::function<QString()> productName, QWidget* parent = nullptr);

    QLabel* ProductNameText = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::function<QString()> m_productName;
};

namespace ui {
// A borderless top-level window of w x h centred on the screen, holding a transparent scene with one background
// of bw x bh centred in it, with the drop shadow of the splash and wait pages. Returns the background.
QWidget* MakeFloatingWindow(QWidget* form, int w, int h, int bw, int bh, const QString& backgroundStyle);
// Centres a top-level window on the primary screen.
void CentreOnScreen(QWidget* window);
}
