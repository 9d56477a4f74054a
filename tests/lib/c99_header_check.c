/* The public header compiles as strict C99 on its own, with every warning an error. */
#include "vurovi/vurovi.h"

int vurovi_header_check(void) {
    vurovi_info info;
    return vurovi_get_info("QV27", 4, &info) == VUROVI_OK;
}
