// A small strict JSON reader for the console program's tests: reads the
// program's event lines and ffprobe's JSON output. Throws std::runtime_error
// on anything that is not JSON.
#pragma once

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace trevalo::test {

// Kind picks which field holds the value: Flag for Bool, Value for Number, Text for String, Items
// for Array and Members for Object; the others keep their defaults, and a Null sets none of them.
struct TJson {
  enum TKind { Null, Bool, Number, String, Array, Object } Kind = Null;
  bool Flag = false;
  double Value = 0;
  std::string Text;
  std::vector<TJson> Items;
  // A std::map sorts members by name, so text order is lost, and a repeated name keeps its last
  // value because ReadObject assigns over it.
  std::map<std::string, TJson> Members;

  bool Has(const std::string& Name) const { return Members.count(Name) > 0; }
  // Throws instead of inserting, so a missing member fails the test with its name.
  const TJson& operator[](const std::string& Name) const {
    const auto member = Members.find(Name);
    if (member == Members.end()) throw std::runtime_error("no member " + Name);
    return member->second;
  }
};

class TJsonReader {
 public:
  // The text must be one value followed only by blanks: for "1 2" the number ends at 1, blanks end
  // at 2, and Fail reports "text after the value" at 2.
  static TJson Parse(const std::string& Text) {
    TJsonReader reader(Text);
    TJson value = reader.ReadValue();
    reader.SkipBlanks();
    if (reader.FPos != Text.size()) reader.Fail("text after the value");
    return value;
  }

 private:
  // Holds a reference to Text, which outlives the reader because the reader lives only inside
  // Parse.
  explicit TJsonReader(const std::string& Text) : FText(Text) {}

  [[noreturn]] void Fail(const std::string& What) const {
    // The position reported is the byte offset FPos had when the check failed.
    throw std::runtime_error("bad JSON at " + std::to_string(FPos) + ": " + What);
  }
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t'))
      ++FPos;
  }
  char Next() {
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos++];
  }
  // Consumes one character at a time, so "nul" fails with "unexpected end" and "nulx" fails with
  // "expected null".
  void Expect(const char* Word) {
    for (const char* c = Word; *c; ++c)
      if (Next() != *c) Fail(std::string("expected ") + Word);
  }

  TJson ReadValue() {
    SkipBlanks();
    if (FPos >= FText.size()) Fail("no value");
    TJson value;
    const char c = FText[FPos];
    if (c == '{') return ReadObject();
    if (c == '[') return ReadArray();
    if (c == '"') {
      value.Kind = TJson::String;
      value.Text = ReadString();
    } else if (c == 't' || c == 'f') {
      value.Kind = TJson::Bool;
      value.Flag = c == 't';
      Expect(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      Expect("null");
    } else {
      value.Kind = TJson::Number;
      const char* start = FText.c_str() + FPos;
      char* end = nullptr;
      value.Value = std::strtod(start, &end);
      // strtod accepts forms JSON does not, so a first character other than '-' or a digit, as in
      // "+1", ".5" or "inf", is refused.
      if (end == start || (*start != '-' && (*start < '0' || *start > '9'))) Fail("not a value");
      FPos += static_cast<size_t>(end - start);
    }
    return value;
  }

  std::string ReadString() {
    // The caller has already seen the quote at FPos.
    Next();  // the opening quote
    std::string text;
    for (;;) {
      const char c = Next();
      if (c == '"') return text;
      if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character in a string");
      if (c != '\\') {
        text += c;
        continue;
      }
      const char e = Next();
      switch (e) {
        case '"': case '\\': case '/': text += e; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'u': {
          const std::string hex = FText.substr(FPos, 4);
          if (hex.size() != 4) Fail("short \\u escape");
          FPos += 4;
          const long code = std::strtol(hex.c_str(), nullptr, 16);
          if (code < 0x80) text += static_cast<char>(code);
          else text += '?';  // the tests compare ASCII only
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  TJson ReadArray() {
    Next();
    TJson array;
    array.Kind = TJson::Array;
    SkipBlanks();
    // For an empty array the comma expression steps past ']' and returns.
    if (FPos < FText.size() && FText[FPos] == ']') return ++FPos, array;
    for (;;) {
      // ReadValue skips leading blanks itself, so "[ 1 , 2 ]" reads both items.
      array.Items.push_back(ReadValue());
      SkipBlanks();
      const char c = Next();
      if (c == ']') return array;
      if (c != ',') Fail("expected , or ]");
    }
  }

  TJson ReadObject() {
    Next();
    TJson object;
    object.Kind = TJson::Object;
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == '}') return ++FPos, object;
    for (;;) {
      SkipBlanks();
      // Member names must be strings, so {a:1} fails here.
      if (FPos >= FText.size() || FText[FPos] != '"') Fail("expected a member name");
      const std::string name = ReadString();
      SkipBlanks();
      if (Next() != ':') Fail("expected :");
      object.Members[name] = ReadValue();
      SkipBlanks();
      const char c = Next();
      if (c == '}') return object;
      if (c != ',') Fail("expected , or }");
    }
  }

  const std::string& FText;
  size_t FPos = 0;
};

}  // namespace trevalo::test
