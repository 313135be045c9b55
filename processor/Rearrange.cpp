// Message-thread half of the record-and-play cycle. (Being written.)
#include "VeskProcessor.h"

void QzVeskProcessor::timerCallback() {}
void QzVeskProcessor::reprocess() {}
qzv::Params QzVeskProcessor::engineParams() const { return {}; }
qzq::Params QzVeskProcessor::quantParams() const { return {}; }
