#pragma once
// The legacy program's screens at the application level (the shared
// delegate runs them under the legacy policy, comparing no screen lists:
// each show filters a change itself, by screen 1's frame and depth). One
// screen: nothing is captured or released. Three or more: the operator is
// told in the program's tinted alert and the program ends.

namespace cdk {

class Application;
class DisplayCapture;
class ScreenProvider;

namespace legacy {

inline constexpr const char* kMoreThanTwoScreensMessage = "More than two outputs detected.";
inline constexpr const char* kMoreThanTwoScreensInfo =
    "Cuedeck is designed for use with two outputs, one for the interface and one for the Program Output Video.  "
    "Please remove (or disable) unused output and restart Cuedeck.";

// The user defaults a first start finds: the full-screen interface on, the
// show log off (values already there are kept).
void registerLegacyDefaults();

// The legacy capture: one screen (or none) leaves a capture made earlier;
// two capture the second display; more tell the operator in the tinted
// alert and end the program.
void captureLegacyDisplay(ScreenProvider& screens, DisplayCapture& capture, Application& application);

}  // namespace legacy
}  // namespace cdk
