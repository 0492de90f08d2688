/*
 * Tests platform::IniFile, an INI document held in memory. It is filled by parseText or load and
 * written back by toText or save. Section and key lookups ignore case, while the spelling in the
 * file is kept. Values are kept as written apart from trimming. Writes change a line in place or
 * append a new one, and refuse anything that would not read back the same. fromText builds a
 * document straight from UTF-8 text, so most tests need no file.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using platform::IniFile;

namespace {

IniFile fromText(const char* utf8)
{
    IniFile ini;
    ini.parseText(QString::fromUtf8(utf8));
    return ini;
}

} // namespace

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCase)
{
    const IniFile ini = fromText("[Identification]\nLanguageName=Italiano\nLanguageId=1040\n[Errors]\nNoWorkDir=x\n");
    EXPECT_EQ(ini.readString(QStringLiteral("IDENTIFICATION"), QStringLiteral("languagename")), QStringLiteral("Italiano"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("identification"), QStringLiteral("LANGUAGEID"), 0), 1040);
    EXPECT_TRUE(ini.hasSection(QStringLiteral("errors")));
    EXPECT_TRUE(ini.hasKey(QStringLiteral("Errors"), QStringLiteral("noworkdir")));
    // A key is looked up only in its own section: NoWorkDir exists under Errors, so it is not
    // found under Identification.
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Identification"), QStringLiteral("NoWorkDir")));
    EXPECT_EQ(ini.readString(QStringLiteral("Missing"), QStringLiteral("Key"), QStringLiteral("def")), QStringLiteral("def"));
    // names keep the spelling of the file
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("Identification"), QStringLiteral("Errors")}));
    EXPECT_EQ(ini.keys(QStringLiteral("identification")),
              (QStringList{QStringLiteral("LanguageName"), QStringLiteral("LanguageId")}));
}

TEST(IniFile, ValuesAreKeptVerbatim)
{
    // Only the text before the first '=' is the key, and quotes, backslashes and a ';' inside a
    // value are not interpreted. A line starting with ';', a line without '=' and a line with an
    // empty key are skipped.
    const IniFile ini = fromText("[S]\n"
                                 "eq=a=b==c\n"
                                 "semi=1;not a comment\n"
                                 "quoted=\"kept\"\n"
                                 "escape=line\\nnext \\\\ end\n"
                                 "  padded  =  inner  blanks  \n"
                                 "empty=\n"
                                 "percent=%s of %.3lf\n"
                                 "; comment=1\n"
                                 "no value line\n"
                                 "=orphan\n");
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"eq", "a=b==c"},
        {"semi", "1;not a comment"},
        {"quoted", "\"kept\""},
        {"escape", "line\\nnext \\\\ end"},
        {"padded", "inner  blanks"},
        {"empty", ""},
        {"percent", "%s of %.3lf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.readString(QStringLiteral("S"), QString::fromUtf8(c.key), QStringLiteral("missing")),
                  QString::fromUtf8(c.value))
            << c.key;
    // An empty value still makes the key exist, unlike the skipped lines below it.
    EXPECT_TRUE(ini.hasKey(QStringLiteral("S"), QStringLiteral("empty")));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("S"), QStringLiteral("; comment")));
    // Seven keys means the comment line, the line without '=' and "=orphan" added none.
    EXPECT_EQ(ini.keys(QStringLiteral("S")).size(), 7);
}

TEST(IniFile, ReadsUtf8AndUtf16Encodings)
{
    // The same text is written in six encodings and line endings. load must tell UTF-8 with or
    // without a BOM from UTF-16 in either byte order, and split lines on CRLF, LF or a bare CR.
    const QString text = QStringLiteral("[Identification]\r\nLanguageName=Fran\u00e7ais \u20ac \u65e5\u672c\r\nLanguageId=1036\r\n");
    QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"utf-8", text.toUtf8()},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-16 le bom", QByteArray("\xFF\xFE") + QByteArray(le.encode(text))},
        {"utf-16 be bom", QByteArray("\xFE\xFF") + QByteArray(be.encode(text))},
        {"lf only", text.toUtf8().replace("\r\n", "\n")},
        {"cr only", text.toUtf8().replace("\r\n", "\r")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        IniFile ini;
        ASSERT_TRUE(ini.load(path));
        EXPECT_EQ(ini.readString(QStringLiteral("identification"), QStringLiteral("languagename")),
                  QStringLiteral("Fran\u00e7ais \u20ac \u65e5\u672c"));
        EXPECT_EQ(ini.readInteger(QStringLiteral("Identification"), QStringLiteral("LanguageId"), 0), 1036);
        EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("Identification")}); // the BOM is not part of a name
    }
}

TEST(IniFile, ReadsIntegers)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Accepted forms are signed decimal and hex written with 0x, 0X or $. 0xFFFFFFFF reads as -1
    // because hex fills all 32 bits. Overflow, trailing text, a fraction, missing digits, a sign
    // after 0x or more than 32 hex bits all give the default -99.
    const Case cases[] = {
        {"42", 42},           {"-7", -7},           {"+5", 5},          {"0x1F", 31},     {"0X1f", 31},
        {"$FF", 255},         {"0xFFFFFFFF", -1},   {"2147483647", 2147483647},
        {"2147483648", -99},  {"12abc", -99},       {"", -99},          {"1.5", -99},     {"0x", -99},
        {"0x-1", -99},        {"0x100000000", -99}, {"abc", -99},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QString::fromUtf8(c.text));
        EXPECT_EQ(ini.readInteger(QStringLiteral("S"), QStringLiteral("k"), -99), c.expected) << c.text;
    }
    // A key that does not exist at all also gives the default.
    EXPECT_EQ(IniFile().readInteger(QStringLiteral("S"), QStringLiteral("k"), 3), 3);
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse)
{
    // Comments, blank lines and the order of sections and keys must all survive the writes below.
    IniFile ini = fromText("; index of installers\n"
                           "[a.exe]\n"
                           "Hash=00\n"
                           "; note\n"
                           "Size=1\n"
                           "\n"
                           "[B.EXE]\n"
                           "hash=11\n");
    // Matching ignores case, so this overwrites "Hash=00" and keeps the spelling "Hash" instead of
    // adding a HASH key.
    EXPECT_TRUE(ini.writeString(QStringLiteral("A.EXE"), QStringLiteral("HASH"), QStringLiteral("ff")));
    // A new key in an existing section goes after that section's last key, before the blank line
    // that separates it from the next one.
    EXPECT_TRUE(ini.writeInteger(QStringLiteral("a.exe"), QStringLiteral("Count"), -3));
    // A new section is appended at the end of the text, after a blank line.
    EXPECT_TRUE(ini.writeString(QStringLiteral("c.exe"), QStringLiteral("Hash"), QStringLiteral("x=y;z")));
    EXPECT_EQ(ini.toText(), QStringLiteral("; index of installers\n"
                                           "[a.exe]\n"
                                           "Hash=ff\n"
                                           "; note\n"
                                           "Size=1\n"
                                           "Count=-3\n"
                                           "\n"
                                           "[B.EXE]\n"
                                           "hash=11\n"
                                           "\n"
                                           "[c.exe]\n"
                                           "Hash=x=y;z\n"));
}

// What is accepted reads back the same after save and load; what could not is refused and changes nothing.
TEST(IniFile, RefusesWhatCannotBeReadBack)
{
    // Refused are line breaks in a value, '=' in a key, empty names, ']' in a section name, and
    // keys that would parse as a comment or a section header. ';' or ']' inside a key and "[S" as
    // a section name are accepted, because they still read back unchanged.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        bool accepted;
    } cases[] = {
        {"S", "k", "two\nlines", false},
        {"S", "k", "cr\rhere", false},
        {"S", "a=b", "v", false},
        {"S", "", "v", false},
        {"", "k", "v", false},
        {"a]b", "k", "v", false},
        {"S", ";comment", "v", false},
        {"S", " ;comment", "v", false},
        {"S", "[bogus]", "v", false},
        {"S", "[k", "v]", false},
        {"S", "k;", "v", true},
        {"S", "k]", "v", true},
        {"S", "k[0]", "x=y;z", true},
        {"[S", "k", "v", true},
        {" S ", " k ", " v ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key + " / " + c.value);
        IniFile ini;
        const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
        EXPECT_EQ(ini.writeString(section, key, QString::fromUtf8(c.value)), c.accepted);
        // Reparsing the produced text shows what a later load would see. A refused write must
        // leave the document empty.
        IniFile back = fromText(ini.toText().toUtf8().constData());
        if (!c.accepted) {
            EXPECT_TRUE(ini.sections().isEmpty());
            continue;
        }
        // Names and values are trimmed on read, so " S ", " k " and " v " come back as "S", "k"
        // and "v".
        EXPECT_EQ(back.sections(), QStringList{section.trimmed()});
        EXPECT_EQ(back.keys(section.trimmed()), QStringList{key.trimmed()});
        EXPECT_EQ(back.readString(section.trimmed(), key.trimmed()), QString::fromUtf8(c.value).trimmed());
    }
}

TEST(IniFile, RepeatedSectionsAndKeys)
{
    // The second [s] differs only in case, so it merges into the first [S]: sections lists S once,
    // and its keys come from both parts in file order.
    IniFile ini = fromText("[S]\nk=first\n[T]\nx=1\n[s]\nK=second\nother=2\n");
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("S"), QStringLiteral("T")}));
    // k appears twice across the two parts, and the first one wins, so "second" is never returned.
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("first"));
    EXPECT_EQ(ini.keys(QStringLiteral("S")), (QStringList{QStringLiteral("k"), QStringLiteral("other")}));
    // Writing K ignores case and updates that first k rather than adding a key.
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("new"));
}

TEST(IniFile, EraseSectionAndKey)
{
    IniFile ini = fromText("[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
    // Erasing a missing key, or a key in a missing section, does nothing and does not fail.
    ini.eraseKey(QStringLiteral("a"), QStringLiteral("X"));
    ini.eraseKey(QStringLiteral("a"), QStringLiteral("missing"));
    ini.eraseKey(QStringLiteral("missing"), QStringLiteral("x"));
    ini.eraseSection(QStringLiteral("b"));
    ini.eraseSection(QStringLiteral("missing"));
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("A"), QStringLiteral("x")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("C"), QStringLiteral("w"), 0), 4); // index still right after erase
    // Erasing a section removes its header and all its lines, and erasing a key removes just that
    // line.
    EXPECT_EQ(ini.toText(), QStringLiteral("[A]\ny=2\n[C]\nw=4\n"));
}

TEST(IniFile, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contents.ini"));
    IniFile ini;
    ini.writeString(QStringLiteral("Installer 1.2.exe"), QStringLiteral("Hash"), QStringLiteral("0123abcd"));
    ini.writeString(QStringLiteral("Texts"), QStringLiteral("Greeting"), QStringLiteral("Gr\u00fc\u00dfe; a=b \\n"));
    // The document is saved once without and once with a UTF-8 BOM, and both files must load back
    // to identical text.
    for (const bool bom : {false, true}) {
        SCOPED_TRACE(bom);
        QString error;
        ASSERT_TRUE(ini.save(path, bom, &error)) << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().startsWith("\xEF\xBB\xBF"), bom);
        IniFile back;
        ASSERT_TRUE(back.load(path));
        EXPECT_EQ(back.toText(), ini.toText());
        EXPECT_EQ(back.readString(QStringLiteral("texts"), QStringLiteral("greeting")),
                  QStringLiteral("Gr\u00fc\u00dfe; a=b \\n"));
    }
}

TEST(IniFile, FileFailuresAreReported)
{
    QTemporaryDir dir;
    IniFile ini = fromText("[S]\nk=v\n");
    QString error;
    // A load that fails returns false, fills error and clears what the document held before.
    EXPECT_FALSE(ini.load(dir.filePath(QStringLiteral("missing.ini")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ini.sections().isEmpty()); // a failed load leaves an empty document

    error.clear();
    ini.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    // Saving into a folder that does not exist fails and reports a message.
    EXPECT_FALSE(ini.save(dir.filePath(QStringLiteral("no/such/folder/x.ini")), false, &error));
    EXPECT_FALSE(error.isEmpty());
}
