#include "DbIniFile.h"

namespace kxdbini {
int run(int, char**, std::FILE*, std::FILE* err)
{
    std::fputs("kxdbini: not built yet\n", err);
    return 2;
}
} // namespace kxdbini
