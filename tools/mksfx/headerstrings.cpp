// The header strings: see headerstrings.hpp.
#include "headerstrings.hpp"

namespace mksfx {

// A NUL inside the text would end the string early, since each string is read up to its
// terminator. The limit counts the text alone; the terminator pushed after it is the byte beyond.
static void append_string(Bytes& out, const std::string& text, std::size_t limit,
                          const char* option) {
  if (text.find('\0') != std::string::npos)
    throw Error(std::string(option) + " text must not contain a NUL byte");
  if (text.size() > limit)
    throw Error(std::string(option) + " text is " + std::to_string(text.size()) +
                " bytes long; at most " + std::to_string(limit) + " are allowed");
  append_bytes(out, text.data(), text.size());
  out.push_back(0);
}

// The command, then the separator and the parameters when there are any.
static std::string run_string(const HeaderTexts& texts) {
  if (texts.run_command.empty()) return kMakerText;
  // Each of the command and its parameters is held to kMaxRunText on its own, and the message
  // names the option by which of the two pointers matched.
  for (const std::string* text : {&texts.run_command, &texts.run_params})
    if (text->size() > kMaxRunText)
      throw Error(std::string(text == &texts.run_command ? "--run" : "--run-params") +
                  " text is " + std::to_string(text->size()) + " bytes long; at most " +
                  std::to_string(kMaxRunText) + " are allowed");
  // Only the command is searched for the separator, because the first 0x1f in the joined string
  // marks where the parameters begin.
  if (texts.run_command.find(kRunParamsSeparator) != std::string::npos)
    throw Error("--run text must not contain the byte 0x1f");
  if (texts.run_params.empty()) return texts.run_command;
  return texts.run_command + kRunParamsSeparator + texts.run_params;
}

Bytes build_header_strings(const HeaderTexts& texts) {
  Bytes out;
  append_string(out, texts.folder, kMaxFolder, "--folder");
  // The limit is 513 (2 * 256 + 1): both parts at their most plus the separator. run_string has
  // already held each part to its limit, so here only the NUL check can fail.
  append_string(out, run_string(texts), 2 * kMaxRunText + 1, "--run");
  append_string(out, texts.message, kMaxMessage, "--message");
  append_string(out, texts.caption, kMaxCaption, "--caption");
  append_string(out, texts.info, kMaxInfo, "--info");
  // The total counts the five terminators. The single limits alone allow 260 + 513 + 513 + 64 +
  // 511 + 5 = 1866 bytes, so this check can fail when every string is within its own limit.
  if (out.size() > kMaxHeaderStrings)
    throw Error("--folder, --run, --message, --caption and --info texts come to " +
                std::to_string(out.size()) + " bytes with their terminators; at most " +
                std::to_string(kMaxHeaderStrings) + " are allowed");
  return out;
}

}  // namespace mksfx
