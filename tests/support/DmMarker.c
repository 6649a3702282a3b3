/* A library that no catalogue value may ever make the ODBC driver manager
 * load. Loading it runs its constructor, which appends the library's own path
 * to the file named by KX_DM_MARKER (or to KX_DM_MARKER_DEFAULT). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void kx_dm_marker_loaded(void)
{
    const char* file = getenv("KX_DM_MARKER");
    if (!file || !*file)
        file = KX_DM_MARKER_DEFAULT;
    Dl_info info = {0};
    dladdr((void*)&kx_dm_marker_loaded, &info);
    FILE* f = fopen(file, "a");
    if (f) {
        fprintf(f, "%s\n", info.dli_fname ? info.dli_fname : "?");
        fclose(f);
    }
}
