/*
 * Hands out the one process-wide Values instance, created on first use.
 */
#include "app/AppValues.h"

AppValues::Values& AppValues::values()
{
    static Values instance;
    return instance;
}
