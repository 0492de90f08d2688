#pragma once

// Checks of what a hint window shows.

#include "shared/ui/FmtHint.h"
#include "tests/support/DrawnTexts.h"

#include <gtest/gtest.h>

#include <QScreen>

// A name of 5,000 characters or a few less: words, or one word of no blanks.
inline QString LongName(bool blanks)
{
    QString name;
    for (int i = 0; name.size() < 5000; ++i)
        name += blanks ? QStringLiteral("Feeder %1 of the east wing ").arg(i) : QStringLiteral("Feeder-%1_").arg(i);
    name.truncate(4999);
    return name.trimmed() + u'.';
}

// A name as a tester types it, beginning with start: 60 characters with blanks, or 300 without.
inline QString TesterName(bool blanks, const QString& start = QString())
{
    return (start + LongName(blanks)).left(blanks ? 60 : 300);
}

// The characters of a text that a hint draws: all but its blanks and line feeds.
inline QString WithoutBlanks(QString text) { return text.remove(u' ').remove(u'\n'); }

// A hint window shown whole within its screen: the window inside the screen's available area, and every character
// of the hint (without its tags, blanks and line feeds) drawn in order on a line within the window.
inline void ExpectHintWholeOnScreen(TFormattedHintWindow& hint, const QString& characters)
{
    const QRect area = hint.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(hint.geometry()))
        << "hint at " << hint.x() << "," << hint.y() << " " << hint.width() << "x" << hint.height();
    QString shown;
    int outside = 0;
    for (const testsupport::DrawnText& piece :
         testsupport::DrawnTexts(hint, [&](QPainter& painter) { hint.Paint(painter); })) {
        shown += piece.text;
        if (piece.baseline.x() < 0 || piece.baseline.x() + piece.width > hint.width() || piece.baseline.y() < 0
            || piece.baseline.y() > hint.height())
            ++outside;
    }
    EXPECT_EQ(shown, characters);
    EXPECT_EQ(outside, 0) << "pieces of text drawn outside the window";
}
