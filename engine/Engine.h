#pragma once
// Everything the music engine offers, for callers outside it.

#include "Arranger.h"
#include "Chords.h"
#include "Key.h"
#include "LeftHand.h"
#include "Quantize.h"
#include "Records.h"
#include "Tables.h"
#include "Voicing.h"
