#pragma once
// The instrument layer host of the standalone build: the catalogue of installed
// instruments, the slot that hosts one of them, and its window.

#include "InstrumentRegistry.h"
#include "InstrumentSlot.h"
#include "PluginCatalog.h"
#include "PluginWindow.h"
