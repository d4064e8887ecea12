/*
 * Reads the user's settings.set, takes at most 65536 bytes, and rejects anything that is not
 * strict UTF-8. It then parses the text with a small hand-written reader that accepts only an
 * optional XML declaration followed by one self-closing element whose attributes are quoted. The
 * result is a ValueTree whose type is the element name and whose properties are the attribute
 * values as strings. Any departure from that shape gives an invalid tree, and readSettingsFile
 * then keeps the settings it already had.
 */
#include "PluginProcessor.h"
#include "KitStream.h"
#include "RegularFile.h"
#include "StateValues.h"

namespace
{
// A tiny reader for the one XML shape "settings.set" holds:
//   <?xml ...?>  <Name a="v" b="w"/>
// Anything else is rejected before it could reach a general XML parser.
struct SettingsTextReader
{
    juce::String::CharPointerType p;

    void skipSpace() { while (! p.isEmpty() && p.isWhitespace()) ++p; }
    // Matches the ASCII literal s at p and advances only on a full match. A failed attempt leaves
    // p where it was, so the entity chain in readQuoted can try one alternative after another.
    bool accept (const char* s)
    {
        auto q = p;
        for (; *s != 0; ++s, ++q)
            if (q.isEmpty() || *q != (juce::juce_wchar) (juce::uint8) *s)
                return false;
        p = q;
        return true;
    }
    static bool isNameStart (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '_'; }
    static bool isNameChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.' || c == ':';
    }
    // Returns an empty string when the first character is not a letter or underscore; every caller
    // treats that as a parse error.
    juce::String readName()
    {
        if (p.isEmpty() || ! isNameStart (*p))
            return {};
        juce::String name;
        while (! p.isEmpty() && isNameChar (*p))
            name += p.getAndAdvance();
        return name;
    }
    // Appends the decoded text to value. It fails on a missing closing quote, a raw '<', or an
    // unknown entity. For example, "a&amp;b" gives a&b.
    bool readQuoted (juce::String& value)
    {
        if (! accept ("\""))
            return false;
        for (;;)
        {
            if (p.isEmpty())
                return false;
            const auto c = p.getAndAdvance();
            if (c == '"')
                return true;
            if (c == '<')
                return false;
            if (c != '&')
            {
                value += c;
                continue;
            }
            if (accept ("amp;")) value += '&';
            else if (accept ("lt;")) value += '<';
            else if (accept ("gt;")) value += '>';
            else if (accept ("quot;")) value += '"';
            else if (accept ("apos;")) value += '\'';
            else if (accept ("#"))
            {
                const bool hex = accept ("x");
                juce::String digits;
                // Takes at most 8 digits, so "&#65;" and "&#x41;" both give 'A'. Zero and code
                // points above 0x10FFFF are rejected, as is a missing ';'.
                while (! p.isEmpty() && digits.length() < 8
                       && (hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : p.isDigit()))
                    digits += p.getAndAdvance();
                const auto code = hex ? digits.getHexValue32() : digits.getIntValue();
                if (digits.isEmpty() || ! accept (";") || code <= 0 || code > 0x10ffff)
                    return false;
                value += (juce::juce_wchar) code;
            }
            else
                return false;
        }
    }
};
} // namespace

juce::ValueTree GorsettAudioProcessor::parseSettingsText (const juce::String& text)
{
    SettingsTextReader r { text.getCharPointer() };
    r.skipSpace();
    // The declaration is optional and its contents are skipped. A '<' or '>' inside it fails, and
    // a missing "?>" runs to the end, where the '<' test below fails.
    if (r.accept ("<?xml"))
    {
        while (! r.p.isEmpty() && ! r.accept ("?>"))
        {
            const auto c = r.p.getAndAdvance();
            if (c == '<' || c == '>')
                return {};
        }
    }
    r.skipSpace();
    if (! r.accept ("<"))
        return {};
    const auto type = r.readName();
    if (type.isEmpty())
        return {};

    juce::ValueTree tree { juce::Identifier (type) };
    for (;;)
    {
        // Each attribute must follow whitespace, so <S a="1"b="2"/> is rejected, while <S a="1"
        // b="2"/> is accepted.
        const bool hadSpace = ! r.p.isEmpty() && r.p.isWhitespace();
        r.skipSpace();
        if (r.accept ("/>"))
            break;
        if (! hadSpace)
            return {};
        const auto name = r.readName();
        juce::String value;
        if (name.isEmpty())
            return {};
        r.skipSpace();
        if (! r.accept ("="))
            return {};
        r.skipSpace();
        // A repeated attribute name rejects the whole file rather than letting one value silently
        // win.
        if (! r.readQuoted (value) || tree.hasProperty (juce::Identifier (name)))
            return {};
        tree.setProperty (juce::Identifier (name), value, nullptr);
    }
    r.skipSpace();
    // Only whitespace may follow "/>"; a second element or stray text makes the whole parse
    // invalid.
    return r.p.isEmpty() ? tree : juce::ValueTree();
}

juce::ValueTree GorsettAudioProcessor::readSettingsTree()
{
    // A FIFO or a link to a device in its place must neither block nor fill memory.
    juce::MemoryBlock bytes;
    // The 65536-byte cap bounds memory and reading time whatever the path turns out to be.
    if (! RegularFile::readWhole (juce::File (getUserDataFolder() + "settings.set"), 65536, bytes))
        return {};

    const auto* text = static_cast<const char*> (bytes.getData());
    if (! KitStream::isStrictUtf8 (text, (int) bytes.getSize()))
        return {};

    return parseSettingsText (juce::String::fromUTF8 (text, (int) bytes.getSize()));
}

void GorsettAudioProcessor::readSettingsFile()
{
    auto tree = readSettingsTree();
    if (! tree.isValid())
        return;

    settingsTree = tree;
    // A settings file without an "fx" attribute keeps FX on load.
    sampler.keepFXOnLoad = StateValues::asBool (settingsTree["fx"], true);
}
