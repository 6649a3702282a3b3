// The catalogue reader on arbitrary DB.ini content: the profile-string
// reader and LoadDatabaseListFrom into a chooser, then the connection
// parameters of the selected entry. Checks the reader's promises, not just
// the absence of crashes.
#include "FuzzChooser.h"
#include "kxUtils.h"

#include <tk/IniFile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& iniPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/kx-fuzz-catalogue-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

void writeFile(const uint8_t* data, size_t size)
{
    FILE* f = fopen(iniPath().c_str(), "wb");
    if (!f)
        abort();
    if (size > 0 && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tk::IniFile fromBytes = tk::IniFile::fromBytes(bytes);
    for (const char* key : {"Count", "Default", "Login", "Pswd"})
        FUZZ_CHECK(fromBytes.ReadString("DB", key, "").size() <= tk::IniFile::MaxValueLength);
    // Names match without regard to letter case.
    FUZZ_CHECK(fromBytes.ReadString("db", "COUNT", "") == fromBytes.ReadString("DB", "Count", ""));

    writeFile(data, size);
    static TDM dm(nullptr);
    FuzzChooser chooser;
    try {
        dm.LoadDatabaseListFrom(QString::fromStdString(iniPath()), chooser);
    } catch (const std::exception& e) {
        fprintf(stderr, "unexpected error: %s\n", e.what());
        abort();
    }

    const int n = chooser.count();
    FUZZ_CHECK(n <= 4096);
    FUZZ_CHECK(n == std::max(0, std::min(fromBytes.ReadInteger("DB", "Count", 0), 4096)));
    FUZZ_CHECK(n == 0 ? chooser.selectedIndex() == -1
                      : chooser.selectedIndex() >= 0 && chooser.selectedIndex() < n);
    for (int i = 0; i < n; ++i) {
        const TDbInfo* e = chooser.entryAt(i);
        FUZZ_CHECK(e && e->Number == i + 1);
        FUZZ_CHECK(!e->Name.isEmpty());
        FUZZ_CHECK(!chooser.textAt(i).isEmpty());
        // The file and the bytes read alike.
        const QByteArray section = "DB" + QByteArray::number(i + 1);
        FUZZ_CHECK(e->Host == fromBytes.ReadString(section, "Host", ""));
        if (i > 16)
            break; // the rest reads alike; keep each run short
    }
    if (n > 0) {
        const TDbInfo* e = chooser.entryAt(chooser.selectedIndex());
        const QByteArray params = dm.GetConnectionParams(chooser);
        FUZZ_CHECK(params.startsWith("Host=") && params.endsWith("\r\n"));
        if (!e->Host.contains('\0') && !e->Name.contains('\0')) {
            FUZZ_CHECK(ParamValue(params, "Host") == e->Host);
            FUZZ_CHECK(ParamValue(params, "database") == e->Name);
        }
    }
    return 0;
}
