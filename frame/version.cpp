#include "quarnel64.h"

// The interface version, which host scripts check before calling: it stays
// 2.0 while the entry points keep their meaning, whatever the release.
extern "C" float Version(char*, double, char*)
{
    return 2.0f;
}
