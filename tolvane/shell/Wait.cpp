/*
 * Builds the wait window that reports conversion progress and forwards each IConversionProgress
 * call to its widgets: the title to the first label, the current item to the second, and the
 * maximum and value to the progress bar. The product name is fetched from the callback each time
 * the window is shown, so it reflects the configuration at that moment; an empty callback shows no
 * name. ProcessMessages runs pending events so the window can repaint while a long conversion runs
 * on the calling thread.
 */
#include "tolvane/shell/Wait.h"

#include "shared/ui/Controls.h"
#include "shared/ui/Splash.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace tolvane {

TWaitForm::TWaitForm(std::function<QString()> productName, QWidget* parent)
    : QWidget(parent), m_productName(std::move(productName))
{
    setObjectName(QStringLiteral("WaitForm"));
    // Every child below is placed on the returned background widget, so their geometries are in
    // its coordinates, not the form's.
    QWidget* background = ui::MakeFloatingWindow(this, 360, 196, 320, 156, QStringLiteral("RootWaitDialogStyle"));
    ProductNameText = new QLabel(background);
    ProductNameText->setObjectName(QStringLiteral("ProductNameText"));
    ProductNameText->setGeometry(19, 16, 300, 26);
    ProductNameText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProductNameText->setStyleSheet(QStringLiteral("color: white;"));
    Label1 = new QLabel(background);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 60, 304, 15);
    Label2 = new QLabel(background);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 78, 304, 15);
    ProgressBar = new ui::ProgressBar(background);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ui::SetStyleLookup(ProgressBar, QStringLiteral("ProgressBarWaitStyle"));
    ProgressBar->setGeometry(8, 100, 304, 8);
    // The caption is fixed English text; it is not looked up through UiText.
    CancelButton = new QPushButton(QStringLiteral("Cancel"), background);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(232, 126, 80, 22);
    CancelButton->setEnabled(false);
}

void TWaitForm::showEvent(QShowEvent* event)
{
    ProductNameText->setText(m_productName ? m_productName() : QString());
    QWidget::showEvent(event);
}

void TWaitForm::SetTitle(const QString& text) { Label1->setText(text); }
void TWaitForm::SetItem(const QString& text) { Label2->setText(text); }
void TWaitForm::SetMaximum(double maximum) { ProgressBar->SetMax(maximum); }
void TWaitForm::SetProgress(double value) { ProgressBar->SetValue(value); }
void TWaitForm::SetShown(bool shown) { setVisible(shown); }
bool TWaitForm::IsShown() const { return isVisible(); }
void TWaitForm::ProcessMessages() { QCoreApplication::processEvents(); }

} // namespace tolvane
