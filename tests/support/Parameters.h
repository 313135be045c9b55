#pragma once
// Sets a parameter by its plain value (a choice's index, a level in dB), as a
// host's automation does: through the parameter, so that its listeners hear it.

#include "VeskProcessor.h"

namespace qzvtest
{
inline void setPlain(QzVeskProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}
} // namespace qzvtest
