#include "quarnel64.h"

extern "C" float Version(char*, double, char*)
{
    return 2.0f;
}
