#pragma once
// Everything the music engine offers, for callers outside it.

#include "Records.h"
#include "Tables.h"
#include "Key.h"
#include "Chords.h"
#include "Voicing.h"
#include "LeftHand.h"
#include "Arranger.h"
#include "Quantize.h"
