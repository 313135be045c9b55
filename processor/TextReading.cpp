#include "TextReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace qzvp
{
namespace
{
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) { return c != '/' && c != '?' && c != '!' && ! isSpace(c) && c != '>' && c != '<'; }

const char* skipPast(const char* p, const char* end, const char* marker)
{
    const std::string_view rest(p, (std::size_t)(end - p));
    const auto at = rest.find(marker);
    return at == std::string_view::npos ? end : p + at + std::char_traits<char>::length(marker);
}

// How deep the elements nest; -1 for a document type declaration or a start
// tag that never ends. Quotes are followed inside tags so that a "/>" in an
// attribute value is not taken for the end of an empty element.
int nestingDepth(const char* p, const char* end)
{
    int depth = 0, deepest = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        const std::string_view tag(p, (std::size_t)(end - p));
        if (tag.rfind("<!--", 0) == 0)
            p = skipPast(p + 4, end, "-->");
        else if (tag.rfind("<![CDATA[", 0) == 0)
            p = skipPast(p + 9, end, "]]>");
        else if (tag.rfind("<!", 0) == 0)
            return -1;
        else if (tag.rfind("<?", 0) == 0)
            p = skipPast(p + 2, end, "?>");
        else if (tag.rfind("</", 0) == 0)
        {
            --depth;
            p = skipPast(p + 2, end, ">");
        }
        else if (tag.size() > 1 && isNameStart(tag[1]))
        {
            char quote = 0, last = 0;
            for (++p; p < end; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                    break;
                else if (! isSpace(*p))
                    last = *p;
            }
            if (p == end)
                return -1; // cut off inside a start tag, which the parser lets pass
            ++p;
            if (last != '/' && ++depth > deepest)
                deepest = depth;
            if (deepest > kMaxXmlDepth)
                return deepest;
        }
        else
            ++p;
    }
    return deepest;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing beyond U+10FFFF. The framework's string copy measures
// decoded characters but copies bytes, so malformed text must not reach it.
bool isValidUtf8(const unsigned char* p, const unsigned char* end)
{
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned code = 0, least = 0;
        if ((c & 0xE0) == 0xC0)
            more = 1, code = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0)
            more = 2, code = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0)
            more = 3, code = c & 0x07, least = 0x10000;
        else
            return false;
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml(const char* text, std::size_t length)
{
    // The framework's reader stops at a zero byte, and so does this one.
    std::string copy(text, length);
    copy.resize(std::char_traits<char>::length(copy.c_str()));
    if (copy.rfind("\xEF\xBB\xBF", 0) == 0)
        copy.erase(0, 3); // a byte-order mark
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy.data());
    if (! isValidUtf8(bytes, bytes + copy.size()))
        return {};
    const int depth = nestingDepth(copy.data(), copy.data() + copy.size());
    if (depth < 0 || depth > kMaxXmlDepth)
        return {};
    // The framework's parser carries on past some faults (a document cut short
    // among them) and returns what it read; such a document is not taken.
    juce::XmlDocument document(juce::String(juce::CharPointer_UTF8(copy.c_str())));
    auto element = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return {};
    return element;
}

std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    return parseXml(utf8, std::char_traits<char>::length(utf8));
}

bool readRegularFile(const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& bytes)
{
    std::error_code error;
    if (! std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return false;
    juce::FileInputStream in(file);
    if (! in.openedOk())
        return false;
    // One byte past the limit is read, so a file that grew meanwhile is refused too.
    bytes.reset();
    in.readIntoMemoryBlock(bytes, (::ssize_t) maxBytes + 1);
    return bytes.getSize() <= maxBytes;
}

std::unique_ptr<juce::XmlElement> parseXml(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readRegularFile(file, kMaxXmlFileBytes, bytes))
        return {};
    return parseXml(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

double readNumber(const char*& p, const char* end)
{
    while (p < end && isSpace(*p))
        ++p;
    const char* start = p;
    const char* digits = p;
    if (digits < end && *digits == '+' && digits + 1 < end && digits[1] != '-' && digits[1] != '+')
        ++digits; // the framework allows a plus sign; the standard reader does not
    double value = 0.0;
    const auto [after, error] = std::from_chars(digits, end, value, std::chars_format::general);
    if (error == std::errc::invalid_argument)
    {
        p = start;
        return 0.0;
    }
    p = after;
    if (error == std::errc::result_out_of_range)
    {
        // Beyond the range of a double: infinite when the exponent is positive.
        const std::string_view read(digits, (std::size_t)(after - digits));
        const auto e = read.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < read.size() && read[e + 1] == '-';
        const bool negative = *digits == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

int readInteger(const char*& p, const char* end)
{
    constexpr long long limit = (long long) std::numeric_limits<int>::max() + 1;
    while (p < end && isSpace(*p))
        ++p;
    const char* start = p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    if (p == end || *p < '0' || *p > '9')
    {
        p = start;
        return 0;
    }
    long long value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (value < limit)
            value = value * 10 + (*p - '0');
    if (value > limit)
        value = limit;
    value = negative ? -value : value;
    return (int) std::max((long long) std::numeric_limits<int>::min(),
                          std::min(value, (long long) std::numeric_limits<int>::max()));
}

bool fitsFloat(double value)
{
    return std::isfinite(value) && std::abs(value) <= (double) std::numeric_limits<float>::max();
}

double readNumber(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    return readNumber(p, p + std::char_traits<char>::length(p));
}

int readInteger(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    return readInteger(p, p + std::char_traits<char>::length(p));
}
} // namespace qzvp
