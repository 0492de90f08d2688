#pragma once

#include <QImage>
#include <QString>

namespace ui {

class PageFrame;
class PageHost;

// Applies the page style (data resource 400) of the resource library <libraryBase>.rcc beside the executable to
// the application; the error text, empty on success.
QString ApplyPageStyleBesideExecutable(const QString& libraryBase);
// Makes page the host's page and draws the main window as the user would see it, offscreen.
QImage RenderPage(PageHost& host, PageFrame& page);
// Whether an image holds more than one colour (a page that drew nothing is a single flat colour).
bool IsBlank(const QImage& image);

} // namespace ui
