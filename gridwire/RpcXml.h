// The little XML that GUI RPC replies need: flat elements found by tag, numbers read
// without the locale. A block that opens and never closes makes the reply malformed.
#pragma once

#include <string>
#include <vector>

namespace rpcxml {

// The text of the first <tag>...</tag> in text; false when absent or unclosed.
bool Element(const std::string& text, const char* tag, std::string& value);
// <tag/> or <tag> occurs in text.
bool HasFlag(const std::string& text, const char* tag);
// Every <tag>...</tag> block in order; false when one is unclosed.
bool Blocks(const std::string& text, const char* tag, std::vector<std::string>& blocks);
// Decimal numbers in the C locale's form; false for anything else.
bool ParseInt(const std::string& text, int& value);
bool ParseDouble(const std::string& text, double& value);
// The element as a number; false when absent or not a number.
bool IntElement(const std::string& text, const char* tag, int& value);
bool DoubleElement(const std::string& text, const char* tag, double& value);
// &amp; &lt; &gt; &quot; &apos; decoded.
std::string Unescape(const std::string& text);

}  // namespace rpcxml
