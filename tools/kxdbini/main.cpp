#include "DbIniFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return kxdbini::run(argc, argv, stdin, stdout, stderr);
}
