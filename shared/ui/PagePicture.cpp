/*
 * Loads the page style from a resource library, renders a page offscreen and tests whether a
 * rendered image is a single flat colour.
 */
#include "shared/ui/PagePicture.h"

#include "platform/ResourceLibrary.h"
#include "shared/ui/PageFrame.h"
#include "shared/ui/PageHost.h"

#include <QApplication>

namespace ui {

QString ApplyPageStyleBesideExecutable(const QString& libraryBase)
{
    platform::ResourceLibrary library;
    const QString error = library.loadBesideExecutable(libraryBase);
    if (!error.isEmpty())
        return error;
    const std::optional<QByteArray> style = library.data(400);
    // A library that loads but lacks this resource gives its own error text, not an empty one.
    if (!style)
        return QStringLiteral("The resource library holds no page style.");
    qApp->setStyleSheet(QString::fromUtf8(*style));
    return QString();
}

QImage RenderPage(PageHost& host, PageFrame& page)
{
    // The main window need not be on screen (showing it would run the start-up): drawing polishes what it draws.
    host.ShowPage(page.vgScene);
    page.raise();
    // Lets pending layout and polish events run, so the grab shows the page as laid out.
    QCoreApplication::processEvents();
    return host.grab().toImage();
}

bool IsBlank(const QImage& image)
{
    // A null image counts as blank.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    // Samples every second pixel in each direction; on a 4 x 4 image only (0,0), (2,0), (0,2) and
    // (2,2) are compared with the first pixel.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace ui
