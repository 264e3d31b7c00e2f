// A setting's value for a comparison in a test: -99 or "(null)" when it is
// not registered (or has no text), so a missing setting shows in the
// failure instead of passing as 0.
#pragma once

#include <string>

#include "core/resources.h"

inline int setting_int(const char *name)
{
    int v = -99;
    resources_get_value(name, &v);
    return v;
}

inline std::string setting_text(const char *name)
{
    const char *v = nullptr;
    resources_get_value(name, &v);
    return v != nullptr ? v : "(null)";
}
