#pragma once

#include <QImage>
#include <QString>

class TMainForm;
class TPage;

// Applies the page style of the resource library beside the executable to the application; the error text, empty
// on success.
QString ApplyPageStyleBesideExecutable();
// Makes page the main window's page and draws the window as the user would see it, offscreen (890 x 640).
QImage RenderPage(TMainForm& mainForm, TPage& page);
// Whether an image holds more than one colour (a page that drew nothing is a single flat colour).
bool IsBlank(const QImage& image);
