#pragma once
// Reading the text of stored states and preset files, which may come from
// anywhere: numbers read leniently (as the framework reads them) but without
// overflow, and XML parsed only when it cannot exhaust the parser.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace qzvp
{
// Elements nest three deep in a state and one deep in a preset file; far
// deeper documents only serve to overflow the recursive parser's stack.
inline constexpr int kMaxXmlDepth = 64;
// A preset file holds a few hundred bytes; a file far beyond that is not one,
// and is not read into memory.
inline constexpr std::size_t kMaxXmlFileBytes = 1 << 20;

// Reads a file whole into `bytes` only when it is a regular file (a pipe would
// block the open or the read for ever, a device such as /dev/zero never ends)
// of at most `maxBytes`; false otherwise.
bool readRegularFile(const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& bytes);

// Parses UTF-8 text (up to a zero byte) as an XML document. Refuses malformed
// UTF-8, a document nested deeper than kMaxXmlDepth, one with a document type
// (whose entities expand without bound) and one the parser found faults in.
std::unique_ptr<juce::XmlElement> parseXml(const char* text, std::size_t length);
std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text);
// A file is read only when it is a regular file of at most kMaxXmlFileBytes.
std::unique_ptr<juce::XmlElement> parseXml(const juce::File& file);

// Leading white space skipped, reading stops at the first character that does
// not fit, nothing readable gives 0; p is left after what was read.
// A number too large for a double reads as infinity, too small as 0.
double readNumber(const char*& p, const char* end);
// As readNumber, for an integer; values beyond the int range are held at its limits.
int readInteger(const char*& p, const char* end);

double readNumber(const juce::String& text);

// Whether a number read is finite and stays finite in single precision
// (narrowing a larger one is undefined).
bool fitsFloat(double value);
int readInteger(const juce::String& text);
} // namespace qzvp
