#pragma once

#include <QString>

#include <cstdint>

// The version value of the update engine: of the running program, of each installer in the local repository and
// of the version the update server offers.
class TVersion {
public:
    TVersion() = default;
    TVersion(const QString& text, const QString& versionText, const QString& revisionText);
    // The version block of the file; the zero value when the file has none.
    explicit TVersion(const QString& filePath);

    void Parse(const QString& text, const QString& versionText, const QString& revisionText);

    // "2.01.04.07-20220517"
    QString FullText() const;
    // "2.01.04-PR7" (short form) or "2.01.04 Pre-release 7"; a release gives "2.01.04" in both.
    QString Text(bool shortForm) const;

    bool IsNewerThan(const TVersion& other) const { return m_orderKey > other.m_orderKey; }
    bool IsNotNewerThan(const TVersion& other) const { return m_orderKey <= other.m_orderKey; }

    // Major in bits 24-31, minor 16-23, patch 8-15, pre-release number 0-7; 0 when there is no version.
    std::uint32_t PackedVersion() const { return m_packedVersion; }
    std::int32_t Revision() const { return m_revision; }
    // The text given to Parse, unchanged.
    const QString& OriginalText() const { return m_text; }
    std::uint64_t OrderKey() const { return m_orderKey; }

private:
    std::uint32_t m_packedVersion = 0;
    std::int32_t m_revision = 0;
    QString m_text;
    std::uint64_t m_orderKey = 0;
};
