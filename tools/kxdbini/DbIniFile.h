#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <vector>

namespace kxdbini {

// DB.ini as lines, edited in place: every line the tool does not change stays
// byte for byte, line ends included. Sections and keys are found the way the
// console's reader finds them (without regard to case, the first one wins).
class DbIniFile
{
public:
    // An absent file reads as empty; false with `error` set when it exists
    // but cannot be read.
    bool load(const QString& path, QString& error);
    bool save(const QString& path, QString& error) const;

    bool hasSection(const QByteArray& section) const;
    // The raw value text of a key (nullptr-like empty when absent: `found`
    // tells them apart).
    QByteArray rawValue(const QByteArray& section, const QByteArray& key, bool* found) const;
    // Replaces the key's value in its line, or adds the key at the end of the
    // section, or the section at the end of the file.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    QByteArray content() const;
    static DbIniFile fromContent(const QByteArray& content);

private:
    struct Line
    {
        QByteArray text; // without its line end
        QByteArray end;  // "\r\n", "\n", "\r" or empty for a last line without one
    };
    // Index of the section's header line, -1 when absent.
    int findSection(const QByteArray& section) const;
    // Index one past the section's last line.
    int sectionEnd(int header) const;
    int findKey(int header, const QByteArray& key) const;
    QByteArray newLineEnd() const;

    std::vector<Line> m_lines;
};

// Runs one command line; returns the exit code. `in` gives a password read
// from standard input ("-").
int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

} // namespace kxdbini
