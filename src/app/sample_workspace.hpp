#pragma once

// The fixed content of demo mode: four conversations, the loaded messages of
// the first one and one private assistant answer. Constant: two runs give
// identical records, and the snapshot screens depend on every character.

#include <string_view>

namespace mirelo::app {

struct App;

namespace sample {
extern const std::string_view kTextA;  // message 41, from Brin
extern const std::string_view kTextB;  // message 42, the user's own
extern const std::string_view kTextC;  // message 43, the assistant's
extern const std::string_view kTextD;  // message 44, from Tove
extern const std::string_view kTextE;  // the private answer "demo-private"
}  // namespace sample

// Replaces the conversation list with the sample conversations and the
// "demo" entry of `conversation_sync` with the sample messages and answer.
void load_sample_workspace(App& app);

}  // namespace mirelo::app
