/*
 * Returns one function-local static Values, created on first call and shared by every caller.
 */
#include "app/pasCommonVar.h"

pasCommonVar::Values& pasCommonVar::values()
{
    static Values instance;
    return instance;
}
