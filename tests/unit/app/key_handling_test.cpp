#include "app/key_handling.hpp"

#include <gtest/gtest.h>

namespace mirelo::app {
namespace {

using term::KeyCode;
using term::KeyEvent;

struct Fixture {
  App app{"Explorer", true};
  TerminalPane pane;
  RequestSender requests;
  InputContext at(std::uint16_t w, std::uint16_t h) { return InputContext{app, pane, requests, w, h}; }
};

TEST(NormalizeKey, MapsControlCharactersAndAltGr) {
  struct Case { KeyEvent in; KeyEvent want; };
  const std::vector<Case> cases = {
      {KeyEvent::character(0x11), KeyEvent::character(U'q', term::kControl)},
      {KeyEvent::character(0), KeyEvent::character(U' ', term::kControl)},
      {KeyEvent::character(26), KeyEvent::character(U'z', term::kControl)},
      {KeyEvent::character(0x1D), KeyEvent::character(U'5', term::kControl)},
      {KeyEvent::character(0x1F), KeyEvent::character(U'7', term::kControl)},
      {KeyEvent::character(27), KeyEvent::character(27)},
      {KeyEvent::character(U'Q', term::kControl | term::kShift),
       KeyEvent::character(U'q', term::kControl | term::kShift)},
      {KeyEvent::character(U'Q', term::kShift), KeyEvent::character(U'Q', term::kShift)},
      {KeyEvent::character(U'\u00e9', term::kControl | term::kAlt), KeyEvent::character(U'\u00e9')},
      {KeyEvent::character(U'\u00e9', term::kControl | term::kSuper),
       KeyEvent::character(U'\u00e9', term::kControl | term::kSuper)},
      {KeyEvent::key(KeyCode::Enter, term::kAlt), KeyEvent::key(KeyCode::Enter, term::kAlt)},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_key(c.in), c.want) << static_cast<int>(c.in.ch);
}

TEST(KeyDispatch, CtrlQQuitsAtAnySizeAndOtherKeysWaitForTheSizeFloor) {
  Fixture f;
  f.pane.prefix_armed = true;
  EXPECT_TRUE(handle_key_event(f.at(40, 20), KeyEvent::character(U'c', term::kControl)));
  EXPECT_FALSE(f.app.quit);
  EXPECT_FALSE(f.pane.prefix_armed);

  EXPECT_TRUE(handle_key_event(f.at(40, 20), KeyEvent::character(0x11)));
  EXPECT_TRUE(f.app.quit);
}

TEST(KeyDispatch, ChatPaneQuitKeys) {
  struct Case { KeyEvent key; bool quits; };
  for (const Case& c : {Case{KeyEvent::character(U'q', term::kControl), true},
                        Case{KeyEvent::character(U'c', term::kControl), true},
                        Case{KeyEvent::character(U'C', term::kControl | term::kShift), true},
                        Case{KeyEvent::character(0x03), true},
                        Case{KeyEvent::character(U'c', term::kControl | term::kAlt), false},
                        Case{KeyEvent::character(U'c'), false},
                        Case{KeyEvent::key(KeyCode::Esc), false}}) {
    Fixture f;
    EXPECT_TRUE(handle_key_event(f.at(110, 34), c.key));
    EXPECT_EQ(f.app.quit, c.quits) << static_cast<int>(c.key.ch) << " " << int(c.key.modifiers);
  }
}

TEST(KeyDispatch, ReleasesAreIgnored) {
  Fixture f;
  KeyEvent release = KeyEvent::character(U'q', term::kControl);
  release.kind = term::KeyKind::Release;
  EXPECT_FALSE(handle_key_event(f.at(110, 34), release));
  EXPECT_FALSE(f.app.quit);
  KeyEvent repeat = release;
  repeat.kind = term::KeyKind::Repeat;
  EXPECT_TRUE(handle_key_event(f.at(110, 34), repeat));
  EXPECT_TRUE(f.app.quit);
}

TEST(PasteDispatch, DroppedBelowTheSizeFloor) {
  Fixture f;
  EXPECT_FALSE(handle_paste_event(f.at(44, 40), "text"));
  EXPECT_FALSE(handle_paste_event(f.at(80, 17), "text"));
  EXPECT_TRUE(handle_paste_event(f.at(45, 18), "text"));
}

}  // namespace
}  // namespace mirelo::app
