// Unscramble on arbitrary stored values and GetConnectionParams of an entry
// made of them: one plain byte per pair, the inverse of Scramble, and a
// parameter text whose lines give back what the entry holds.
#include "FuzzChooser.h"
#include "kxUtils.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool isHex(const QByteArray& s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

QByteArray firstLine(const QByteArray& s)
{
    qsizetype end = 0;
    while (end < s.size() && s[end] != '\r' && s[end] != '\n')
        ++end;
    return s.left(end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::uint16_t key = size >= 2 ? std::uint16_t(data[0] << 8 | data[1]) : kxCredentialKey;

    for (std::uint16_t k : {kxCredentialKey, key}) {
        const QByteArray plain = Unscramble(bytes, k);
        FUZZ_CHECK(plain.size() == (bytes.size() + 1) / 2);
        if (bytes.size() % 2 == 0 && isHex(bytes))
            FUZZ_CHECK(Scramble(plain, k) == bytes.toUpper());
        FUZZ_CHECK(Unscramble(Scramble(bytes, k), k) == bytes);
    }

    // An entry from four parts of the input (separated by 0x1F).
    const QList<QByteArray> parts = bytes.split('\x1f');
    auto entry = std::make_shared<TDbInfo>();
    entry->Host = parts.value(0);
    entry->Name = parts.value(1);
    entry->Login = parts.value(2);
    entry->Pswd = parts.value(3);
    entry->Number = 1;
    FuzzChooser chooser;
    chooser.appendItem(QStringLiteral("x"), entry);
    chooser.setSelectedIndex(0);
    static TDM dm(nullptr);
    const QByteArray params = dm.GetConnectionParams(chooser);
    const QByteArray login = Unscramble(entry->Login, kxCredentialKey);
    const QByteArray pswd = Unscramble(entry->Pswd, kxCredentialKey);
    FUZZ_CHECK(params.size() == 5 + entry->Host.size() + 9 + entry->Name.size() + 6 + login.size() +
                                    5 + pswd.size() + 8);
    // Values without line ends or NULs come back from their lines as they are.
    const QByteArray all = entry->Host + entry->Name + login + pswd;
    if (!all.contains('\0') && !(entry->Host + entry->Name).contains('\r') &&
        !(entry->Host + entry->Name).contains('\n')) {
        FUZZ_CHECK(ParamValue(params, "Host") == entry->Host);
        FUZZ_CHECK(ParamValue(params, "Database") == entry->Name);
        FUZZ_CHECK(ParamValue(params, "Login") == firstLine(login));
    }
    return 0;
}
