/*
 * TVersion holds a version as a packed 32-bit number plus a revision, built from text or from a
 * file's version resource. Parse accepts up to four numbers of one or two digits, dotted or run
 * together, and stores them one byte each, most significant first. It then derives a 64-bit order
 * key from the packed value and the revision. The key is what IsNewerThan and IsNotNewerThan
 * compare. FullText and Text format the packed bytes back into text.
 */
#include "shared/SwUpdatrVersion.h"

#include "shared/MiscRout.h"

#include <QRegularExpression>

TVersion::TVersion(const QString& text, const QString& versionText, const QString& revisionText)
{
    Parse(text, versionText, revisionText);
}

TVersion::TVersion(const QString& filePath)
{
    const QString revision = GetFileVersionText(filePath, QStringLiteral("ProductRevision"), 0);
    const QString packed = GetFileVersionText(filePath, QStringLiteral("FixedProductVersion"), 2);
    const QString display = GetFileVersionText(filePath, QStringLiteral("FixedProductVersion"), 1);
    // The run-together text is matched as the version number, the display text is kept unchanged
    // as the original text, and ProductRevision becomes the revision.
    Parse(display, packed, revision);
}

void TVersion::Parse(const QString& text, const QString& versionText, const QString& revisionText)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d{1,2}))?$"));
    static const QRegularExpression packed(QStringLiteral("(\\d{1,2})(\\d\\d)(\\d\\d)(\\d\\d)?$"));

    m_text = text;
    QRegularExpressionMatch match = dotted.match(versionText);
    if (!match.hasMatch())
        match = packed.match(versionText);

    m_packedVersion = 0;
    if (match.hasMatch()) {
        for (int group = 1; group <= 4; ++group) {
            // An optional fourth group that was not captured starts below 0 and leaves the low
            // byte 0. Group 1 is shifted by 24, group 4 by 0.
            if (match.capturedStart(group) >= 0)
                m_packedVersion += match.captured(group).toUInt() << (32 - 8 * group);
        }
    }

    bool ok = false;
    // A revision that is not a decimal number counts as 0.
    m_revision = revisionText.toInt(&ok, 10);
    if (!ok)
        m_revision = 0;

    // A release (pre-release 0) takes 255 in the low byte so it sorts above its pre-releases 1 to 255.
    const std::uint32_t preRelease = m_packedVersion & 0xFFu;
    // Worked example: release 2.1.4 is 0x02010400, and (0 - 1) & 0xFF gives 0x020104FF.
    // Pre-release 7 is 0x02010407 and gives 0x02010406, so the release sorts above it.
    const std::uint32_t high = (m_packedVersion & 0xFFFFFF00u) | ((preRelease - 1u) & 0xFFu);
    // The revision fills the low 32 bits, so it decides the order only between equal versions.
    m_orderKey = (std::uint64_t(high) << 32) | std::uint32_t(m_revision);
}

QString TVersion::FullText() const
{
    return QString::asprintf("%u.%02u.%02u.%02u-%d", m_packedVersion >> 24, (m_packedVersion >> 16) & 0xFFu,
                             (m_packedVersion >> 8) & 0xFFu, m_packedVersion & 0xFFu, m_revision);
}

QString TVersion::Text(bool shortForm) const
{
    QString result = QString::asprintf("%u.%02u.%02u", m_packedVersion >> 24, (m_packedVersion >> 16) & 0xFFu,
                                       (m_packedVersion >> 8) & 0xFFu);
    const unsigned preRelease = m_packedVersion & 0xFFu;
    if (preRelease != 0)
        result += QString::asprintf(shortForm ? "-PR%u" : " Pre-release %u", preRelease);
    return result;
}
