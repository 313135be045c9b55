#pragma once
// Sets a parameter by its plain value (a choice's index, a level in dB), as a
// host's automation does: through the parameter, so that its listeners hear it.
// A misspelt id fails the test instead of setting nothing.

#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace qzvtest
{
inline void setPlain(QzVeskProcessor& p, const char* id, float plain)
{
    if (p.parameters.getParameter(id) == nullptr)
        ADD_FAILURE() << "no parameter " << id;
    qzvp::setPlain(p.parameters, id, plain);
}
} // namespace qzvtest
