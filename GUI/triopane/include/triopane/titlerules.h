#pragma once

#include <string>
#include <string_view>

/// How the decoder view's factory names a tab, without widgets.
namespace triopane {

/// The title of a tab showing the pending view name: the text after its last "." that is neither
/// its last character nor next to another "." (the first character is not looked at); "Decoder
/// View" when the name is empty or has no such dot.
std::string TitleFromPendingName(std::string_view name);

/// What a call's result file name gives: after the first "Call" of its file name and the one character after
/// it, the text up to the next "_" is the call-trace instance and everything to the end the title. A name
/// without "Call" keeps the whole name as title and no instance; without a "_" after it the instance is the
/// rest.
struct CallFileTitle {
  std::string title;
  std::string instance;
};
CallFileTitle TitleFromCallFile(std::string_view name);

/// The title of a tab opened for a call of an instance: "<instance>_<index>".
std::string TitleFromCall(std::string_view instance, int index);

/// Cuts text to fit a buffer of size characters with its terminator (at a UTF-8 character's start).
std::string FitBuffer(std::string_view text, size_t size);

}  // namespace triopane
