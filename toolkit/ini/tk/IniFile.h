#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace tk {

// Read-only INI file with the rules of the Windows profile-string reader:
// section and key names match without regard to letter case (the first
// section and the first key of a name win); the value is the text after the
// first equals sign with blanks around it removed; a value enclosed in a pair
// of matching quotation marks (" or ') loses them; a value is cut to its
// first 2047 characters. Lines end at CR, LF or CRLF; lines beginning with
// ";" and lines without "=" inside a section are ignored. Texts are bytes;
// names are compared as Latin-1.
class IniFile
{
public:
    static constexpr int MaxValueLength = 2047;

    // Reads the whole file at once; a file that cannot be read has no sections.
    explicit IniFile(const QString& path);
    static IniFile fromBytes(const QByteArray& content);

    bool isOpen() const { return m_open; }
    // Why the file could not be read: no file there (nothing at the path, a
    // folder on the way that is none, or no plain file at the path: a folder,
    // a FIFO, a device), or the system's reason ("permission denied",
    // "input/output error").
    bool notFound() const { return m_notFound; }
    QString readError() const { return m_readError; }

    // The key's value, or `def` when the section or the key is absent.
    QByteArray ReadString(const QByteArray& section, const QByteArray& key,
                          const QByteArray& def) const;
    // The value read as a decimal integer (optional sign); `def` when absent,
    // 0 when present but not an integer in range.
    int ReadInteger(const QByteArray& section, const QByteArray& key, int def) const;

    // Decimal reading used by ReadInteger: 0 for anything but an integer.
    static int toInteger(const QByteArray& text);

private:
    IniFile() = default;
    void parse(const QByteArray& content);

    struct Entry
    {
        QByteArray key;
        QByteArray value;
    };
    struct Section
    {
        QByteArray name;
        std::vector<Entry> entries;
    };
    std::vector<Section> m_sections;
    bool m_open = false;
    bool m_notFound = false;
    QString m_readError;
};

} // namespace tk
