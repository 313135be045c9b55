// The plug-in state: parameters, preset name, the take as recorded, the
// reference settings with the own tempo and, in the standalone build, the
// hosted instrument, as one XML document in the framework's binary wrapping.
#include "TextReading.h"
#include "VeskProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// The framework's binary wrapping: magic, text length, text, a zero byte.
constexpr juce::uint32 kStateMagic = 0x21324356;
constexpr int kStateHeaderBytes = 8;

constexpr const char* kRootTag = "QzVeskState";
constexpr const char* kParameterTreeType = "QzVesk";

// Times as "%.5f" makes them, whatever the process's locale.
void appendBeats(std::string& out, double beats)
{
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, beats, std::chars_format::fixed, 5);
    out.append(text, written.ptr);
}

void appendInteger(std::string& out, int value)
{
    char text[16];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}

std::string takeText(const std::vector<qzv::Note>& notes)
{
    std::string text;
    text.reserve(notes.size() * 28);
    for (const auto& n : notes)
    {
        appendBeats(text, n.start);
        text += ',';
        appendBeats(text, n.end);
        text += ',';
        appendInteger(text, n.pitch);
        text += ',';
        appendInteger(text, n.velocity);
        text += ';';
    }
    return text;
}

std::string pedalText(const std::vector<qzv::Pedal>& pedals)
{
    std::string text;
    text.reserve(pedals.size() * 12);
    for (const auto& p : pedals)
    {
        appendBeats(text, p.time);
        text += p.down ? ",1;" : ",0;";
    }
    return text;
}

// The document as copyXmlToBinary wraps it, with the texts of the writer's own
// empty elements put in as it goes. The framework writes text a byte at a
// time, which for a long take costs more than everything else together; the
// take's texts hold only digits, signs, points, "," and ";", which XML never
// escapes. The root's children are written one by one, so a text goes into the
// very element it belongs to, whatever a stored parameter tree holds.
struct ElementText
{
    const juce::XmlElement* element;
    const std::string& text;
};

std::string singleLine(const juce::XmlElement& element, bool withHeader)
{
    juce::MemoryOutputStream written;
    auto format = juce::XmlElement::TextFormat().singleLine();
    element.writeTo(written, withHeader ? format : format.withoutHeader());
    return std::string(static_cast<const char*>(written.getData()), written.getDataSize());
}

void writeDocument(const juce::XmlElement& root, std::initializer_list<ElementText> texts, juce::MemoryBlock& dest)
{
    // The declaration and the root's start tag: the root without its children
    // ends in "/>" where its start tag ends in ">".
    juce::XmlElement bare(root.getTagName());
    for (int i = 0; i < root.getNumAttributes(); ++i)
        bare.setAttribute(root.getAttributeName(i), root.getAttributeValue(i));
    std::string document = singleLine(bare, true);
    const bool hasChildren = root.getFirstChildElement() != nullptr;
    if (hasChildren)
        document.replace(document.size() - 2, 2, ">");

    for (auto* child : root.getChildIterator())
    {
        const auto* filled = std::find_if(texts.begin(), texts.end(),
                                          [child](const ElementText& t)
                                          { return t.element == child && ! t.text.empty(); });
        if (filled == texts.end())
        {
            document += singleLine(*child, false);
            continue;
        }
        const std::string tag = child->getTagName().toStdString();
        document += "<" + tag + ">" + filled->text + "</" + tag + ">";
    }
    if (hasChildren)
        document += "</" + root.getTagName().toStdString() + ">";

    dest.reset();
    juce::MemoryOutputStream out(dest, false);
    out.writeInt((int) kStateMagic);
    out.writeInt((int) (juce::uint32) document.size());
    out.write(document.data(), document.size());
    out.writeByte(0);
}

// Calls `record` with the fields of every ";"-terminated piece that has exactly
// `fieldCount` fields separated by ","; other pieces are skipped.
template <int fieldCount, typename Record>
void forEachRecord(const juce::String& text, Record&& record)
{
    const char* p = text.toRawUTF8();
    const char* const end = p + std::strlen(p);
    while (p < end)
    {
        const char* pieceEnd = static_cast<const char*>(std::memchr(p, ';', (size_t) (end - p)));
        if (pieceEnd == nullptr)
            pieceEnd = end;
        const char* fields[fieldCount];
        int count = 0;
        for (const char* f = p; count <= fieldCount;)
        {
            if (count < fieldCount)
                fields[count] = f;
            ++count;
            f = static_cast<const char*>(std::memchr(f, ',', (size_t) (pieceEnd - f)));
            if (f == nullptr)
                break;
            ++f;
        }
        if (count == fieldCount)
            record(fields, pieceEnd);
        p = pieceEnd + 1;
    }
}

// A field ends at the next "," or at the end of its piece.
const char* fieldEnd(const char* field, const char* pieceEnd)
{
    const auto* comma = static_cast<const char*>(std::memchr(field, ',', (size_t) (pieceEnd - field)));
    return comma != nullptr ? comma : pieceEnd;
}

double numberField(const char* field, const char* pieceEnd)
{
    return qzvp::readNumber(field, fieldEnd(field, pieceEnd));
}

int integerField(const char* field, const char* pieceEnd)
{
    return qzvp::readInteger(field, fieldEnd(field, pieceEnd));
}

// A note the program could have recorded: finite times, ending no earlier than
// it starts, a MIDI pitch and a velocity that sounds. Anything else is dropped,
// so that playback, export and the roll all leave it out alike.
bool playable(const qzv::Note& n)
{
    return std::isfinite(n.start) && std::isfinite(n.end) && n.end >= n.start && n.pitch >= 0 && n.pitch <= 127
        && n.velocity >= 1 && n.velocity <= 127;
}

const juce::XmlElement* firstChildNamed(const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(tag))
            return child;
    return nullptr;
}

// A number attribute; a missing one, or one that is not a finite number
// ("nan", "inf"), gives the default.
double numberAttribute(const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute(name))
        return fallback;
    const double value = qzvp::readNumber(element.getStringAttribute(name));
    return std::isfinite(value) ? value : fallback;
}

// The parameter tree of a stored state, under the type this processor's tree
// has, with every value that is not a finite number replaced by the
// parameter's current one.
juce::ValueTree storedParameters(const juce::XmlElement& element, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree(kParameterTreeType);
    tree.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(element), nullptr);
    static const juce::Identifier idKey("id"), valueKey("value");
    for (auto child : tree)
    {
        if (! child.hasProperty(valueKey))
            continue;
        const double value = qzvp::readNumber(child.getProperty(valueKey).toString());
        if (qzvp::fitsFloat(value))
            continue;
        if (auto* parameter = parameters.getParameter(child.getProperty(idKey).toString()))
            child.setProperty(valueKey, parameter->convertFrom0to1(parameter->getValue()), nullptr);
        else
            child.removeProperty(valueKey, nullptr);
    }
    return tree;
}
} // namespace

void QzVeskProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    juce::XmlElement root(kRootTag);

    // copyState flushes every parameter into the tree and copies it, both under
    // the value-tree state's lock.
    const auto tree = parameters.copyState();
    if (tree.isValid())
        if (auto xml = tree.createXml())
            root.addChildElement(xml.release());

    // A host may ask on any thread, while the message thread replaces what is
    // read here: copied under the state lock, written out after it.
    std::vector<qzv::Note> played;
    std::vector<qzv::Pedal> playedPedals;
    juce::String preset;
    juce::File referenceFile;
    double nudge = 0.0, tempoFactor = 1.0;
    int beatShift = 0;
    {
        const juce::ScopedLock held(stateLock);
        played = rawTake;
        playedPedals = takePedals;
        preset = presetName;
        referenceFile = referenceFileForState();
        nudge = referenceNudge;
        tempoFactor = referenceTempoFactor;
        beatShift = referenceBeatShift;
    }

    root.setAttribute("preset", preset);

    // The two long texts join the document after the framework has written
    // the rest (see writeDocument); empty ones are written by it as they are.
    const auto notes = takeText(played);
    auto* take = root.createNewChildElement("Take");
    if (notes.empty())
        take->addTextElement({});
    const auto pedals = pedalText(playedPedals);
    auto* pedal = root.createNewChildElement("Pedal");
    if (pedals.empty())
        pedal->addTextElement({});

    auto* reference = root.createNewChildElement("Reference");
    reference->setAttribute("file", referenceFile.getFullPathName());
    reference->setAttribute("nudge", nudge);
    reference->setAttribute("beatShift", beatShift);
    reference->setAttribute("tempoFactor", tempoFactor);
    reference->setAttribute("listen", listenReference.load() ? 1 : 0);
    reference->setAttribute("gain", (double) referenceGainDb.load());
    reference->setAttribute("context", referenceAsContext.load() ? 1 : 0);
    reference->setAttribute("bpm", transportBpm.load());

    writeInstrumentState(root);

    writeDocument(root, { { take, notes }, { pedal, pedals } }, dest);
}

void QzVeskProcessor::setStateInformation(const void* data, int size)
{
    // Unwrap as the framework does; a length of 2^31 or more is negative there.
    if (data == nullptr || size < kStateHeaderBytes + 1)
        return;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != kStateMagic)
        return;
    const auto storedLength = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (storedLength < 1 || storedLength > (juce::uint32) std::numeric_limits<int>::max())
        return;
    const auto length = std::min((size_t) storedLength, (size_t) size - kStateHeaderBytes);
    const auto root = qzvp::parseXml(bytes + kStateHeaderBytes, length);
    if (root == nullptr)
        return;

    const juce::XmlElement* tree = root->getTagName().equalsIgnoreCase(kParameterTreeType)
        ? root.get()
        : firstChildNamed(*root, kParameterTreeType);
    if (tree != nullptr)
        parameters.replaceState(storedParameters(*tree, parameters));

    const auto preset = root->getStringAttribute("preset");

    if (const auto* reference = firstChildNamed(*root, "Reference"))
    {
        listenReference.store(reference->getBoolAttribute("listen", true));
        const double gain = numberAttribute(*reference, "gain", qzvp::kDefaultReferenceGainDb);
        referenceGainDb.store(qzvp::fitsFloat(gain) ? (float) gain : qzvp::kDefaultReferenceGainDb);
        referenceAsContext.store(reference->getBoolAttribute("context", true));
        transportBpm.store(qzvp::limitedTransportBpm(numberAttribute(*reference, "bpm", qzvp::kDefaultTransportBpm)));

        const auto path = reference->getStringAttribute("file");
        // Only a full path names a file; a relative one would depend on the
        // folder the host happens to run in.
        if (juce::File::isAbsolutePath(path))
        {
            const juce::File file(path);
            if (file.existsAsFile())
                restoreReferenceLater(file, numberAttribute(*reference, "nudge", 0.0),
                                      numberAttribute(*reference, "tempoFactor", 1.0),
                                      qzvp::readInteger(reference->getStringAttribute("beatShift")));
        }
    }

    std::vector<qzv::Note> notes;
    std::vector<qzv::Pedal> pedals;

    if (const auto* pedal = firstChildNamed(*root, "Pedal"))
        forEachRecord<2>(pedal->getAllSubText(),
                         [&pedals](const char* const* f, const char* end)
                         {
                             const double time = numberField(f[0], end);
                             // Every pedal change comes back: an imported theme keeps all its
                             // controller values, more than a recording holds.
                             if (std::isfinite(time))
                                 pedals.push_back({ time, integerField(f[1], end) != 0 });
                         });

    if (const auto* take = firstChildNamed(*root, "Take"))
        forEachRecord<4>(take->getAllSubText(),
                         [&notes](const char* const* f, const char* end)
                         {
                             const qzv::Note note { numberField(f[0], end), numberField(f[1], end),
                                                    integerField(f[2], end), integerField(f[3], end), 0 };
                             if (playable(note) && notes.size() < (size_t) kMaxNotes)
                                 notes.push_back(note);
                         });

    // Read on whatever thread the host calls from; swapped in under the state
    // lock, and the replaced take freed after it.
    {
        const juce::ScopedLock held(stateLock);
        presetName = preset;
        rawTake.swap(notes);
        takePedals.swap(pedals);
    }

    readInstrumentState(firstChildNamed(*root, "Instrument"));

    reprocessPending = true;
}

juce::File QzVeskProcessor::referenceFileForState() const
{
    // A file chosen while the worker was still busy is the one to keep,
    // unless the reference was removed before it could start.
    if (referenceWaiting && referenceTrack.state.load() == qzref::Track::loading)
        return waitingReference;
    return referenceTrack.state.load() != qzref::Track::noReference ? referenceTrack.file : juce::File();
}

void QzVeskProcessor::restoreReferenceLater(const juce::File& file, double nudge, double tempoFactor, int beatShift)
{
    // Loading resets the alignment, so the saved one is put back after it; the
    // start is worked out when the analysis is done.
    juce::MessageManager::callAsync(
        [this, alive = std::weak_ptr<bool>(aliveToken), file, nudge, tempoFactor, beatShift]
        {
            if (alive.lock() == nullptr)
                return;
            loadReference(file);
            const juce::ScopedLock held(stateLock);
            referenceNudge = nudge;
            referenceTempoFactor = tempoFactor;
            referenceBeatShift = beatShift;
        });
}
