/*
 * Supports rendering pages offscreen and checking the result. One helper loads a style sheet from
 * a resource library beside the executable and applies it to the whole application. Another makes
 * a page current in the main window and grabs the window. The last tests whether the grab is a
 * single colour.
 */
#include "tolvane/shell/PagePicture.h"

#include "platform/ResourceLibrary.h"
#include "tolvane/shell/MainForm.h"
#include "tolvane/shell/Page.h"

#include <QApplication>

QString ApplyPageStyleBesideExecutable()
{
    platform::ResourceLibrary library;
    const QString error = library.loadBesideExecutable(QStringLiteral("TolvaneR"));
    if (!error.isEmpty())
        return error;
    // The style is read from resource id 400. A missing entry is reported as text instead of being
    // applied.
    const std::optional<QByteArray> style = library.data(400);
    if (!style)
        return QStringLiteral("The resource library holds no page style.");
    qApp->setStyleSheet(QString::fromUtf8(*style));
    return QString();
}

QImage RenderPage(TMainForm& mainForm, TPage& page)
{
    // The main window need not be on screen (showing it would run the start-up): drawing polishes what it draws.
    mainForm.ShowPage(page.vgScene);
    page.raise();
    // Processing pending events lets the raised page lay out and paint before the grab.
    QCoreApplication::processEvents();
    return mainForm.grab().toImage();
}

bool IsBlank(const QImage& image)
{
    // A null image, as from a failed grab, counts as blank.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    // Only even rows and even columns are sampled, a quarter of the pixels, each compared with the
    // top-left pixel.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}
