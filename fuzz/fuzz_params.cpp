// The parameter-text reader (ParamValue) on arbitrary text and names: a
// value never holds a line end or a NUL, is always a piece of the text, and a
// line "name=value" gives its value whatever the letter case of the name.
#include "FuzzChooser.h"
#include "kxUtils.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t nameLength = std::min<size_t>(data[0] % 16, size - 1);
    const QByteArray name(reinterpret_cast<const char*>(data + 1), qsizetype(nameLength));
    const QByteArray text(reinterpret_cast<const char*>(data + 1 + nameLength),
                          qsizetype(size - 1 - nameLength));

    const QByteArray value = ParamValue(text, name);
    FUZZ_CHECK(!value.contains('\r') && !value.contains('\n') && !value.contains('\0'));
    FUZZ_CHECK(text.contains(value));
    FUZZ_CHECK(ParamValue(text, name.toUpper()) == ParamValue(text, name.toLower()) ||
               !QByteArray(name).toLower().isLower());

    // A text that starts with the name's own line gives that line's value.
    bool plainName = !name.contains('=');
    for (char c : name)
        plainName = plainName && c != '\r' && c != '\n' && c != '\0';
    if (plainName) {
        const QByteArray line = name + "=" + text.left(text.indexOf('\0'));
        const QByteArray expected = line.mid(name.size() + 1);
        qsizetype end = 0;
        while (end < expected.size() && expected[end] != '\r' && expected[end] != '\n')
            ++end;
        FUZZ_CHECK(ParamValue(line + "\r\nOther=x", name) == expected.left(end));
    }
    return 0;
}
